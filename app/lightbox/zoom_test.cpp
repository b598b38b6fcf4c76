// The lightbox's zoom steps and its fitted scale.

#include <app/lightbox/lightbox.hpp>

#include <gtest/gtest.h>

#include <cmath>

TEST(Lightbox, ZoomStepsAndFit)
{
    EXPECT_EQ(lightbox::zoom_in(0), 1);
    EXPECT_EQ(lightbox::zoom_in(1), 2);
    EXPECT_EQ(lightbox::zoom_in(2), 2);
    EXPECT_EQ(lightbox::zoom_out(2), 1);
    EXPECT_EQ(lightbox::zoom_out(1), 0);
    EXPECT_EQ(lightbox::zoom_out(0), 0);
    EXPECT_EQ(lightbox::cycle(0), 1);
    EXPECT_EQ(lightbox::cycle(1), 2);
    EXPECT_EQ(lightbox::cycle(2), 0);
    float s = lightbox::scale_of(0, 4000, 3000, 1280, 820);
    // The margins leave 1280 - 96 = 1184 by 820 - 128 = 692; the height ratio, about 0.2307, is
    // the smaller.
    EXPECT_NEAR(s, std::min(1184.0f / 4000, 692.0f / 3000), 1e-6);
    EXPECT_NEAR(4000 * s, 923, 1);
    // An image smaller than the box is not enlarged: the fit stops at 1.
    EXPECT_EQ(lightbox::scale_of(0, 100, 50, 1280, 820), 1);
    // 54 and 22 are left after the margins, both raised to 80, and 80 / 800 is 0.1.
    EXPECT_EQ(lightbox::scale_of(0, 800, 800, 150, 150), 0.1f) << "an 80 x 80 box";
    EXPECT_EQ(lightbox::scale_of(2, 100, 50, 1280, 820), 2);
    EXPECT_EQ(lightbox::zoom_label(0), "Fit");
    EXPECT_EQ(lightbox::zoom_label(2), "200%");
}
