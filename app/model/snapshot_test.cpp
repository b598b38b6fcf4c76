/*
 * Checks the JSON snapshot a view model gives, through its key list, the null places of the room
 * keys and its whole text against golden files. Key order and golden text are each checked on a
 * model built from empty stored state and on a filled one, so a key written only in some states
 * shows up.
 */
#include <app/model/testing.hpp>
#include <app/model/viewmodel.hpp>

#include <tests/support/golden.hpp>
#include <tests/support/snapshot_keys.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using base::json::Value;
using model::ViewModel;
using test_support::by_lines;

void expect_golden(std::string const& text, std::string const& name)
{
    test_support::expect_golden(text, "app/model/testdata/" + name);
}

std::vector<std::string> keys_of(Value const& v)
{
    std::vector<std::string> out;
    for (auto const& e : v.as_object())
        out.emplace_back(e.key());
    return out;
}

TEST(ViewModelSnapshot, HasTheFortySixKeysInOrderWhateverTheState)
{
    auto const& keys = test_support::snapshot_keys;
    // The count is pinned apart from the list, so a key added to both the snapshot and the shared
    // list still fails here.
    ASSERT_EQ(keys.size(), 46u);
    EXPECT_EQ(keys_of(ViewModel::from_stored({}).snapshot()), keys);
    EXPECT_EQ(keys_of(model_test::rich_model().snapshot()), keys);
}

// What a room owns it writes itself: the view model holds its place, whatever the state.
TEST(ViewModelSnapshot, HoldsEachRoomsKeyAsNullInItsPlace)
{
    auto v = model_test::rich_model().snapshot();
    for (auto key : ViewModel::room_keys) {
        ASSERT_TRUE(v.as_object().contains(key)) << key;
        EXPECT_TRUE(v.at(key).is_null()) << key;
    }
}

TEST(ViewModelSnapshot, FreshWindowMatchesItsGoldenText)
{
    auto vm = ViewModel::from_stored({});
    expect_golden(by_lines(vm.snapshot()), "snapshot_fresh.json");
}

TEST(ViewModelSnapshot, RichStateMatchesItsGoldenText)
{
    expect_golden(by_lines(model_test::rich_model().snapshot()), "snapshot_rich.json");
}

TEST(ViewModelSnapshot, WritesAFloatThatIsNotFiniteAsNull)
{
    auto vm = ViewModel::from_stored({});
    // JSON has no form for NaN or infinity; each is tried, so a test for NaN alone would not pass.
    model::Testing::usage(vm).session_cost = std::nan("");
    model::Testing::layout(vm).rail = INFINITY;
    auto v = vm.snapshot();
    EXPECT_TRUE(v.at("usage").at("sessionCost").is_null());
    EXPECT_TRUE(v.at("layout").at("rail").is_null());
}

}
