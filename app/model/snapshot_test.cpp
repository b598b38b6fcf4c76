#include <app/model/testing.hpp>
#include <app/model/viewmodel.hpp>

#include <tests/support/snapshot_keys.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using base::json::Value;
using model::ViewModel;

// QVX_WRITE_GOLDEN=1 writes the expected texts anew; read them before committing.
void expect_golden(std::string const& text, std::string const& name);

std::string golden(std::string const& name)
{
    std::ifstream in("app/model/testdata/" + name);
    std::stringstream text;
    text << in.rdbuf();
    auto s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

void expect_golden(std::string const& text, std::string const& name)
{
    if (std::getenv("QVX_WRITE_GOLDEN")) {
        std::ofstream("app/model/testdata/" + name) << text << "\n";
        return;
    }
    EXPECT_EQ(text, golden(name));
}

// The snapshot as text, one top-level key per line, so a difference names its key.
std::string by_lines(Value const& v)
{
    std::string out = "{\n";
    bool first = true;
    for (auto const& [key, value] : v.as_object()) {
        if (!std::exchange(first, false))
            out += ",\n";
        base::json::write_string_to(out, key);
        out += ":";
        base::json::write_to(out, value);
    }
    return out + "\n}";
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
    ASSERT_EQ(keys.size(), 46u);
    EXPECT_EQ(keys_of(ViewModel::from_stored({}).snapshot()), keys);
    EXPECT_EQ(keys_of(model_test::rich_model().snapshot()), keys);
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
    vm.usage.session_cost = std::nan("");
    vm.layout.rail = INFINITY;
    auto v = vm.snapshot();
    EXPECT_TRUE(v.at("usage").at("sessionCost").is_null());
    EXPECT_TRUE(v.at("layout").at("rail").is_null());
}

}
