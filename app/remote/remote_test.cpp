// The remote control dialog's words for how long a pairing offer still holds.

#include <app/remote/remote.hpp>

#include <gtest/gtest.h>

namespace {

TEST(RemoteDialog, ExpiryWords)
{
    EXPECT_EQ(remote::expires_label(30'000, 0), "expires in 1 minute");
    EXPECT_EQ(remote::expires_label(61'000, 0), "expires in 2 minutes");
    EXPECT_EQ(remote::expires_label(2 * 3'600'000.0, 0), "expires in 2 hours");
    EXPECT_EQ(remote::expires_label(0, 5), "expired");
}

}
