/*
 * Checks a flexbox layout engine by describing small trees of boxes, requesting them bottom-up and
 * comparing the boxes it places. Some tests compare against bounds worked out by hand. Others run
 * one tree by two routes, such as measured first or not, or a kept engine against a fresh one, and
 * require the same result. A text is stood in for by a measure function with simple word
 * arithmetic, so its sizes can be followed by hand. Ids are recorded in pre-order as a tree is
 * built, which is what lines them up with the expected lists. On a kept engine a frame runs in a
 * fixed order: clear, request, compute, then read the bounds.
 */
#include <ui/layout.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace ui;

// A box of a case: its style, its children, and for a leaf an optional text-like measure.
struct Box {
    // Starts as the style's defaults; the setters below change only what a case names.
    LayoutStyle style;
    std::vector<Box> children;
    bool words = false; // four words 30 px wide, rows 10 px high

    // The setters change this box in place and return it, so they chain on the temporary from
    // box(). The finished chain is an lvalue, so it is copied, children included, where it is put
    // in a list or a Case.
    Box& w(Length l)
    {
        style.width = l;
        return *this;
    }
    Box& h(Length l)
    {
        style.height = l;
        return *this;
    }
    Box& col()
    {
        style.direction = FlexDirection::Column;
        return *this;
    }
    Box& wrap()
    {
        style.wrap = FlexWrap::Wrap;
        return *this;
    }
    Box& grow(float g)
    {
        style.grow = g;
        return *this;
    }
    Box& shrink(float s)
    {
        style.shrink = s;
        return *this;
    }
    Box& basis(Length l)
    {
        style.basis = l;
        return *this;
    }
    // x is the space between items side by side and y the space between rows: with gap(10, 5), two
    // 40 px items in a wrapping row sit at 0 and 50, and a second line of 20 px items starts at
    // 25.
    Box& gap(float x, float y)
    {
        style.gap_x = px(x);
        style.gap_y = px(y);
        return *this;
    }
    Box& pad(float p)
    {
        style.padding = Edges<Length>::all(px(p));
        return *this;
    }
    // A border is a plain number of pixels, not a Length, and adds to the padding: pad(10) with
    // border(2) puts the first child 12 px in from each edge.
    Box& border(float b)
    {
        style.border = Edges<float>::all(b);
        return *this;
    }
    Box& min_w(Length l)
    {
        style.min_width = l;
        return *this;
    }
    Box& max_w(Length l)
    {
        style.max_width = l;
        return *this;
    }
    Box& align(Align a)
    {
        style.align_items = a;
        return *this;
    }
    Box& justify(Justify j)
    {
        style.justify = j;
        return *this;
    }
    Box& align_content(Align a)
    {
        style.align_content = a;
        return *this;
    }
    Box& abs()
    {
        style.position = Position::Absolute;
        return *this;
    }
    // The order is top, right, bottom, left. A negative value reaches past the edge: a right inset
    // of -4 on an 8 px wide box in a 100 px parent puts its left side at 100 + 4 - 8 = 96.
    Box& inset(Length t, Length r, Length b, Length l)
    {
        style.inset = { t, r, b, l };
        return *this;
    }
    // The same order as inset. A negative top margin pulls the box over the one before it, and
    // auto takes up free space on that side.
    Box& margin(Length t, Length r, Length b, Length l)
    {
        style.margin = { t, r, b, l };
        return *this;
    }
    // Makes the box a measured leaf; build then takes this branch first and does not look at its
    // children.
    Box& text()
    {
        words = true;
        return *this;
    }
    // Replaces the children instead of adding to them, so it is called once for a box.
    Box& kids(std::vector<Box> c)
    {
        children = std::move(c);
        return *this;
    }
};

// The start of a chain: a row that stretches its items across, as the first case shows, so a case
// has to state only what differs from that.
Box box()
{
    return {};
}

// by_width: the texts are requested as measures that read no height; measures, when given, counts their
// calls.
LayoutId build(LayoutEngine& e, Box const& b, std::vector<LayoutId>& order, bool by_width = false,
    int* measures = nullptr)
{
    // The slot is taken before the children are built, so the order is pre-order although the ids
    // are requested children first. It is kept as an index, since the recursion grows the vector
    // and could move its elements. A root with two leaves gives root, first leaf, second leaf.
    std::size_t slot = order.size();
    order.push_back(0);
    if (b.words) {
        // The content hash passed is 0, so these texts count as unknown and are not reused from
        // one frame to the next. No baseline and no min-width function are given either.
        order[slot] = e.request_measured_layout(
            b.style,
            [measures](std::optional<float> kw, std::optional<float>, AvailableSpace aw, AvailableSpace) {
                // The pointer is captured by value and used whenever the engine measures, which is
                // after build has returned, so the counter has to live as long as the engine is
                // asked to compute.
                if (measures)
                    ++*measures;
                // A width fixed by the parent wins over the space offered. Otherwise the text
                // takes what it is offered up to 120, its four words on one row, or 30, one word,
                // at min-content.
                float w = kw                                      ? *kw
                    : aw.is_definite()                            ? std::min(120.f, aw.value)
                    : aw.kind == AvailableSpace::Kind::MinContent ? 30.f
                                                                  : 120.f;
                // At least one word goes on a row, however narrow it is: a width of 20 still gives
                // 1 per row, where the division alone would give 0 and the next line would divide
                // by it.
                int per_row = std::max(1, int(std::floor(w / 30)));
                // Rounds up: at a width of 70 two words fit a row, and (4 + 2 - 1) / 2 gives 2
                // rows.
                int rows = (4 + per_row - 1) / per_row;
                // The width answered is the one given, not the words' own extent, but no less than
                // the words on a row and no more than 120: 70 stays 70 though two words take 60,
                // while 20 is answered with 30 and a height of 40.
                return Size { std::min(120.f, std::max(w, 30.f * std::min(per_row, 4))), rows * 10.f };
            },
            {}, 0, {}, by_width);
        return order[slot];
    }
    // The children come first because request_layout takes their ids.
    std::vector<LayoutId> kids;
    for (auto const& c : b.children)
        kids.push_back(build(e, c, order, by_width, measures));
    order[slot] = e.request_layout(b.style, kids);
    return order[slot];
}

// One tree with the space it is laid out in and the boxes it should give.
struct Case {
    std::string name;
    Box root;
    // Offered as a definite width and height. A root with no height of its own still takes its
    // content's height, as the 300 by 0 root of the first case shows.
    Size available;
    // In window coordinates, not relative to the parent. Tests that compare two runs with each
    // other leave it empty.
    std::vector<Bounds> expected; // pre-order, root first
};

Bounds r(float x, float y, float w, float h)
{
    return { { x, y }, { w, h } };
}

// The expected boxes hold only at a rem size of 10, where rems(2) is 20 and rems(5) is 50. The
// text cases follow from the measure in build: beside an 80 px box that does not shrink, in 100
// px, the text would have to go from 120 to 20, but stops at its word of 30 and the row overflows
// to 110. With a minimum width of zero it does reach 20.
std::vector<Case> flex_cases()
{
    // Shrinking weighs by basis: 200 and 400 in 300 are 300 too wide, and lose 100 and 200.
    // Space-between leaves 300 - 150 = 150 for two gaps, so the second item starts at 50 + 75 =
    // 125. Absolute insets count from inside the border: in a 200 by 100 box with a border of 1,
    // the padding box is 198 by 98 at (1, 1), insets of 5 leave 188 by 88 at (6, 6), and a bottom
    // inset of 100% puts a 10 px high box at 1 - 10 = -9.
    return {
        { "row of fixed widths stretches heights", box().kids({ box().w(px(50)), box().w(px(70)) }),
            { 300, 100 }, { r(0, 0, 300, 0), r(0, 0, 50, 0), r(50, 0, 70, 0) } },
        { "column with padding and gap",
            box().col().pad(10).gap(0, 5).h(px(200)).kids({ box().h(px(20)), box().h(px(30)) }), { 200, 200 },
            { r(0, 0, 200, 200), r(10, 10, 180, 20), r(10, 35, 180, 30) } },
        { "grow splits free space by factor",
            box().h(px(100)).kids({ box().grow(1).basis(percent(0)), box().grow(2).basis(percent(0)) }),
            { 300, 100 }, { r(0, 0, 300, 100), r(0, 0, 100, 100), r(100, 0, 200, 100) } },
        { "shrink weighs by basis", box().h(px(10)).kids({ box().w(px(200)), box().w(px(400)) }),
            { 300, 100 }, { r(0, 0, 300, 10), r(0, 0, 100, 10), r(100, 0, 200, 10) } },
        { "max width freezes a growing item",
            box().h(px(10)).kids({ box().grow(1).max_w(px(50)), box().grow(1) }), { 300, 100 },
            { r(0, 0, 300, 10), r(0, 0, 50, 10), r(50, 0, 250, 10) } },
        { "max width in percent", box().h(px(10)).kids({ box().grow(1).max_w(percent(50)) }), { 400, 100 },
            { r(0, 0, 400, 10), r(0, 0, 200, 10) } },
        { "wrap with separate gaps",
            box().wrap().gap(10, 5).kids(
                { box().w(px(40)).h(px(20)), box().w(px(40)).h(px(20)), box().w(px(40)).h(px(20)) }),
            { 100, 100 }, { r(0, 0, 100, 45), r(0, 0, 40, 20), r(50, 0, 40, 20), r(0, 25, 40, 20) } },
        { "wrapped lines packed to the end",
            box()
                .wrap()
                .h(px(100))
                .align_content(Align::End)
                .kids({ box().w(px(60)).h(px(20)), box().w(px(60)).h(px(20)) }),
            { 100, 100 }, { r(0, 0, 100, 100), r(0, 60, 60, 20), r(0, 80, 60, 20) } },
        { "space-between and centred cross axis",
            box()
                .h(px(100))
                .justify(Justify::SpaceBetween)
                .align(Align::Center)
                .kids({ box().w(px(50)).h(px(20)), box().w(px(50)).h(px(20)), box().w(px(50)).h(px(20)) }),
            { 300, 100 }, { r(0, 0, 300, 100), r(0, 40, 50, 20), r(125, 40, 50, 20), r(250, 40, 50, 20) } },
        { "percent and rem sizes",
            box().h(px(200)).kids({ box().w(percent(50)).h(rems(2)), box().w(rems(5)) }), { 400, 200 },
            { r(0, 0, 400, 200), r(0, 0, 200, 20), r(200, 0, 50, 200) } },
        { "border box: padding and border inside the size",
            box()
                .col()
                .h(px(200))
                .align(Align::Start)
                .kids({ box().col().w(px(100)).h(px(50)).pad(10).border(2).kids({ box().h(px(10)) }) }),
            { 200, 200 }, { r(0, 0, 200, 200), r(0, 0, 100, 50), r(12, 12, 76, 10) } },
        { "absolute insets against the padding box",
            box().h(px(100)).pad(10).border(1).kids({ box().abs().inset(px(5), px(5), px(5), px(5)),
                box().abs().inset(auto_(), auto_(), percent(100), px(0)).w(px(20)).h(px(10)),
                box().w(px(30)) }),
            { 200, 100 }, { r(0, 0, 200, 100), r(6, 6, 188, 88), r(1, -9, 20, 10), r(11, 11, 30, 78) } },
        { "negative inset beyond the edge",
            box().h(px(50)).kids({ box().abs().inset(px(0), px(-4), px(0), auto_()).w(px(8)) }), { 100, 50 },
            { r(0, 0, 100, 50), r(96, 0, 8, 50) } },
        { "auto margins push and centre",
            box().h(px(100)).kids(
                { box().w(px(50)), box().w(px(50)).margin(auto_(), px(0), auto_(), auto_()).h(px(20)) }),
            { 300, 100 }, { r(0, 0, 300, 100), r(0, 0, 50, 100), r(250, 40, 50, 20) } },
        { "auto side margins centre a column",
            box().col().kids({ box().w(px(720)).h(px(10)).margin(px(0), auto_(), px(0), auto_()) }),
            { 1000, 100 }, { r(0, 0, 1000, 10), r(140, 0, 720, 10) } },
        { "negative margin overlaps",
            box().col().kids({ box().h(px(20)), box().h(px(20)).margin(px(-5), px(0), px(0), px(0)) }),
            { 100, 100 }, { r(0, 0, 100, 35), r(0, 0, 100, 20), r(0, 15, 100, 20) } },
        { "text keeps its widest word as its minimum",
            box().kids({ box().text(), box().w(px(80)).shrink(0) }), { 100, 100 },
            { r(0, 0, 100, 40), r(0, 0, 30, 40), r(30, 0, 80, 40) } },
        { "min width zero lets text shrink below a word",
            box().kids({ box().text().min_w(px(0)), box().w(px(80)).shrink(0) }), { 100, 100 },
            { r(0, 0, 100, 40), r(0, 0, 20, 40), r(20, 0, 80, 40) } },
        { "a sized item shrinks to its widest word, no further",
            box().kids({ box().w(px(60)).text(), box().w(px(200)) }), { 100, 100 },
            { r(0, 0, 100, 40), r(0, 0, 30, 40), r(30, 0, 70, 40) } },
        { "a size below the widest word is the minimum",
            box().kids({ box().w(px(20)).text(), box().w(px(200)) }), { 100, 100 },
            { r(0, 0, 100, 40), r(0, 0, 20, 40), r(20, 0, 80, 40) } },
        { "a sized item in a column shrinks to its text's rows, no further",
            box().col().h(px(40)).kids({ box().h(px(40)).text(), box().h(px(60)) }), { 70, 100 },
            { r(0, 0, 70, 40), r(0, 0, 70, 20), r(0, 20, 70, 20) } },
        { "text wraps at the width it gets", box().col().kids({ box().text() }), { 70, 100 },
            { r(0, 0, 70, 20), r(0, 0, 70, 20) } },
        { "flex none keeps its content size", box().kids({ box().text().grow(0).shrink(0), box().grow(1) }),
            { 100, 100 }, { r(0, 0, 100, 10), r(0, 0, 120, 10), r(120, 0, 0, 10) } },
        { "a centred row in a column, laid out at the height it measured",
            box().col().kids(
                { box().align(Align::Center).gap(10, 0).kids({ box().text(), box().w(px(20)).h(px(30)) }) }),
            { 200, 100 }, { r(0, 0, 200, 30), r(0, 0, 200, 30), r(0, 10, 120, 10), r(130, 0, 20, 30) } },
    };
}

// Builds a case in the engine, lays it out in the space it gives and checks every box; measured first, in
// each of the spaces given, before it is laid out.
void expect_case_laid_out(
    LayoutEngine& e, Case const& c, std::vector<Size> const& measured = {}, bool by_width = false)
{
    std::vector<LayoutId> ids;
    LayoutId root = build(e, c.root, ids, by_width);
    // The sizes returned are dropped: these measures matter only for what the engine keeps from
    // them, which must not change the layout that follows.
    for (auto m : measured)
        e.measure(root, AvailableSpace::definite(m.width), AvailableSpace::definite(m.height));
    // No origin is given, so the root's top-left is at (0, 0), as the expected boxes assume.
    e.compute_layout(
        root, AvailableSpace::definite(c.available.width), AvailableSpace::definite(c.available.height));
    // Fatal, because the loop below indexes both lists by ids. It leaves only this helper, so a
    // caller's loop still goes on to its next case.
    ASSERT_EQ(ids.size(), c.expected.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Names the box by its pre-order index, the same as its place in the expected list.
        SCOPED_TRACE("box " + std::to_string(i));
        auto b = e.layout_bounds(ids[i]);
        EXPECT_FLOAT_EQ(b.origin.x, c.expected[i].origin.x);
        EXPECT_FLOAT_EQ(b.origin.y, c.expected[i].origin.y);
        EXPECT_FLOAT_EQ(b.size.width, c.expected[i].size.width);
        EXPECT_FLOAT_EQ(b.size.height, c.expected[i].size.height);
    }
}

TEST(Layout, FlexCasesMatchHandCheckedBoxes)
{
    for (auto const& c : flex_cases()) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so no result can come from an earlier frame.
        LayoutEngine e;
        // The engine starts at 16, while the cases are worked out at 10.
        e.set_rem_size(10);
        expect_case_laid_out(e, c);
    }
}

// One engine kept from frame to frame lays each case out as checked by hand, whatever the boxes requested
// at the same places in the frame before were: the hash it keeps of a place's style is of the style there
// now. Each case comes after others and after itself.
TEST(Layout, AKeptEngineLaysOutEachCaseAsAFreshOne)
{
    auto const cases = flex_cases();
    // For three cases the order is 0 0 1 1 2 2 2 1 0: each follows itself at least once, and on
    // the way back each follows the case after it, so a place in the tree sees its style both stay
    // and change.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < cases.size(); ++i)
        order.insert(order.end(), { i, i });
    // The test comes before the decrement, so the body sees size - 1 down to 0 and the unsigned
    // index is not used after it wraps.
    for (std::size_t i = cases.size(); i-- > 0;)
        order.push_back(i);
    LayoutEngine e;
    // Set once, before the first frame; the later frames count on clear() leaving it as it is.
    e.set_rem_size(10);
    for (std::size_t step = 0; step < order.size(); ++step) {
        auto const& c = cases[order[step]];
        SCOPED_TRACE(c.name + ", step " + std::to_string(step));
        // Starts a new frame on the same engine, so it has to come before the boxes are requested
        // again.
        e.clear();
        expect_case_laid_out(e, c);
    }
}

// A box measured in the space it is then laid out in lays its items out where the measure placed them, and
// so does one over texts that read no height, laid out at the height it measured: every case as checked
// by hand, its root measured in that space alone, after another, only in another, or not at all.
TEST(Layout, ABoxMeasuredFirstLaysOutEachCaseAsItIsChecked)
{
    for (auto const& c : flex_cases()) {
        // Differs from the space laid out in on both axes: 300 by 100 becomes 150 by 200.
        // Placements kept from a measure in it do not fit the layout that follows.
        Size other { c.available.width / 2, c.available.height * 2 };
        // Ten runs for each case: two kinds of text by five lists of measures. The order in a list
        // matters, as measuring the other space last leaves the engine holding what it kept for
        // the wrong space just before the layout.
        for (bool by_width : { false, true })
            for (auto const& measured : std::vector<std::vector<Size>> {
                     {}, { c.available }, { other, c.available }, { c.available, other }, { other } }) {
                SCOPED_TRACE(c.name + ", texts by width " + std::to_string(by_width) + ", measured "
                    + std::to_string(measured.size()) + " times");
                // New for each run, so what it has kept comes from this run's measures alone.
                LayoutEngine e;
                e.set_rem_size(10);
                expect_case_laid_out(e, c, measured, by_width);
            }
    }
}

TEST(Layout, MinAndMaxContentOfARow)
{
    LayoutEngine e;
    std::vector<LayoutId> order;
    LayoutId root = build(e, box().gap(10, 0).kids({ box().w(px(40)), box().text() }), order);
    e.compute_layout(root, AvailableSpace::max_content(), AvailableSpace::max_content());
    // At max-content the text stays on one row: 40 + 10 + 120 = 170.
    EXPECT_FLOAT_EQ(e.layout_bounds(root).size.width, 170);
    LayoutEngine e2;
    // build appends, and the ids in it belong to the first engine; without this, order[2] below
    // would still be the first engine's.
    order.clear();
    root = build(e2, box().gap(10, 0).kids({ box().w(px(40)), box().text() }), order);
    e2.compute_layout(root, AvailableSpace::min_content(), AvailableSpace::max_content());
    // order[2] is the text, after the root and the fixed box. Offered min-content it comes down to
    // one word.
    EXPECT_FLOAT_EQ(e2.layout_bounds(order[2]).size.width, 30);
}

// A tree's min-content width found from its leaves' widest words alone is the width the full measure
// gives, and no leaf is measured for the height of a text wrapped at its widest word.
TEST(Layout, MinContentWidthWithoutHeightsMatchesTheFullMeasure)
{
    // answers is what answers_min_width should say of the root.
    struct WidthCase {
        std::string name;
        Box root;
        bool answers;
    };
    // A fixed-width child leaves a column able to answer but not a row, and a wrapping row cannot
    // answer either. The two cases marked false check only that the engine says so.
    std::vector<WidthCase> cases = {
        { "a row around one text", box().pad(6).kids({ box().text() }), true },
        { "a row of texts, a gap and margins",
            box().gap(10, 0).kids({ box().text(), box().text().margin(px(0), px(4), px(0), px(3)) }), true },
        { "a column's widest child", box().col().kids({ box().text(), box().kids({ box().text().pad(5) }) }),
            true },
        { "a column's fixed-width child", box().col().kids({ box().text(), box().w(px(90)).h(px(4)) }),
            true },
        { "a column held to a minimum and a maximum",
            box().col().kids({ box().col().min_w(px(50)).kids({ box().text() }),
                box().col().max_w(px(20)).kids({ box().text() }) }),
            true },
        { "a row under a minimum width", box().min_w(px(100)).border(2).kids({ box().text() }), true },
        { "a row of a fixed-width child", box().kids({ box().text(), box().w(px(40)) }), false },
        { "a wrapping row", box().wrap().kids({ box().text(), box().text() }), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts the measures of a text offered min-content with no known width, which are the
        // ones min_content_width is meant to do without. The measure lambdas hold it by reference,
        // so it is declared outside them and before the engine.
        int wrapped_at_word = 0;
        LayoutEngine e;
        e.set_rem_size(10);
        // A std::function, so that the lambda can call itself for the children.
        std::function<LayoutId(Box const&)> make = [&](Box const& b) -> LayoutId {
            // A text also gets a min-width function answering 30. That has to equal the width its
            // measure gives at min-content, or the two routes compared below would be describing
            // different texts.
            if (b.words)
                return e.request_measured_layout(
                    b.style,
                    [&](std::optional<float> kw, std::optional<float>, AvailableSpace aw, AvailableSpace) {
                        if (!kw && aw.kind == AvailableSpace::Kind::MinContent)
                            ++wrapped_at_word;
                        // The sizes are those of the text in build; only the min-content case is
                        // split off, to be set on the next lines.
                        float w = kw ? *kw : aw.is_definite() ? std::min(120.f, aw.value) : 120.f;
                        if (!kw && aw.kind == AvailableSpace::Kind::MinContent)
                            w = 30;
                        int per_row = std::max(1, int(std::floor(w / 30)));
                        return Size { std::min(120.f, std::max(w, 30.f * std::min(per_row, 4))),
                            float((4 + per_row - 1) / per_row) * 10.f };
                    },
                    {}, 0, [] { return 30.f; });
            std::vector<LayoutId> kids;
            for (auto const& k : b.children)
                kids.push_back(make(k));
            return e.request_layout(b.style, kids);
        };
        LayoutId root = make(c.root);
        // Fatal, since min_content_width may be asked only of a root that answers, and c.answers
        // decides that below.
        ASSERT_EQ(e.answers_min_width(root), c.answers);
        float full = e.measure(root, AvailableSpace::min_content(), AvailableSpace::max_content()).width;
        if (!c.answers)
            continue;
        // Drops the calls counted while the full measure ran, which may well wrap texts at their
        // widest word, so that only min_content_width's own calls are left to count.
        wrapped_at_word = 0;
        EXPECT_FLOAT_EQ(e.min_content_width(root), full);
        EXPECT_EQ(wrapped_at_word, 0);
    }
}

// A text that reads no height, requested so, lays out as when it is measured for every height it is
// offered, and so do the boxes over it: the same boxes and measures at every kind of height offered, in no
// more measures.
TEST(Layout, MeasuresByWidthAloneLayOutAsMeasuresOfEveryHeight)
{
    // A copy, since more cases are added to it. Those have no expected boxes: here the two runs
    // are checked against each other, not against hand-worked numbers.
    auto cases = flex_cases();
    cases.push_back({ "text in a stretched row of a fixed height",
        box().h(px(60)).kids({ box().text(), box().text().grow(1) }), { 200, 60 }, {} });
    cases.push_back({ "text growing in a column of a fixed height",
        box().col().h(px(90)).kids({ box().text().grow(1), box().h(px(20)), box().text() }), { 80, 90 },
        {} });
    cases.push_back({ "text with padding in percent in a column",
        box().col().w(px(150)).kids({ box().col().kids({ box().text().pad(4) }),
            box().kids({ box().text().margin(percent(10), px(0), px(0), percent(5)) }) }),
        { 300, 100 }, {} });
    cases.push_back({ "texts in a wrapping column of a fixed height",
        box().col().wrap().h(px(30)).gap(2, 2).kids({ box().text(), box().text(), box().text() }),
        { 300, 30 }, {} });
    cases.push_back({ "texts in a wrapping column wrapped at the height offered",
        box().kids({ box().col().wrap().kids({ box().text(), box().text(), box().text() }) }), { 300, 25 },
        {} });
    cases.push_back({ "text under a box of half its column's height",
        box().col().h(px(100)).kids({ box().col().h(percent(50)).kids({ box().text() }), box().text() }),
        { 90, 100 }, {} });
    cases.push_back({ "texts in rows in columns, nested",
        box().col().kids({ box().kids({ box().col().kids({ box().text(), box().kids({ box().text() }) }),
                               box().text().grow(1) }),
            box().col().pad(3).kids({ box().text() }) }),
        { 140, 400 }, {} });
    cases.push_back({ "text in a wrapping row under a centred column",
        box()
            .col()
            .align(Align::Center)
            .kids({ box().wrap().gap(4, 4).kids({ box().text(), box().text() }) }),
        { 130, 100 }, {} });
    // How many cases took strictly fewer measures with the texts requested by width.
    int fewer = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Indexed by by_width: 0 holds the run measured for every height, 1 the run by width
        // alone.
        std::vector<Bounds> laid[2];
        int measures[2] = { 0, 0 };
        for (int by_width = 0; by_width < 2; ++by_width) {
            LayoutEngine e;
            e.set_rem_size(10);
            std::vector<LayoutId> order;
            LayoutId root = build(e, c.root, order, by_width, &measures[by_width]);
            e.compute_layout(root, AvailableSpace::definite(c.available.width),
                AvailableSpace::definite(c.available.height));
            for (auto id : order)
                laid[by_width].push_back(e.layout_bounds(id));
            // Measured as a box offered each kind of height, then laid out again as before.
            for (auto height : { AvailableSpace::min_content(), AvailableSpace::max_content(),
                     AvailableSpace::definite(c.available.height / 2) }) {
                Size m = e.measure(root, AvailableSpace::definite(c.available.width), height);
                // A measured size is stored as a box at the origin, so the one loop below compares
                // it along with the placed boxes.
                laid[by_width].push_back({ {}, m });
            }
            // The opposite mix to the measures above: a min-content width with a fixed height.
            Size narrow = e.measure(root, AvailableSpace::min_content(), AvailableSpace::definite(30));
            laid[by_width].push_back({ {}, narrow });
        }
        // Each list holds the boxes and then four measured sizes, so a tree of 3 boxes gives 7
        // entries, and a failure at index 3 or above is a measure, not a box.
        ASSERT_EQ(laid[0].size(), laid[1].size());
        for (std::size_t i = 0; i < laid[0].size(); ++i) {
            SCOPED_TRACE("box " + std::to_string(i));
            // Compared exactly, not within a tolerance: skipping a measure must leave the numbers
            // themselves unchanged.
            EXPECT_EQ(laid[1][i].origin.x, laid[0][i].origin.x);
            EXPECT_EQ(laid[1][i].origin.y, laid[0][i].origin.y);
            EXPECT_EQ(laid[1][i].size.width, laid[0][i].size.width);
            EXPECT_EQ(laid[1][i].size.height, laid[0][i].size.height);
        }
        EXPECT_LE(measures[1], measures[0]);
        // The comparison adds 1 or 0.
        fewer += measures[1] < measures[0];
    }
    // The check in the loop would also pass if by_width changed nothing, so at least one case must
    // really save a measure.
    EXPECT_GT(fewer, 0);
}

// Laid out at the size it was measured at, a tree of texts that read no height measures none of them again,
// though its rows now stretch them to a height; and it lays out as a tree laid out without measuring first.
TEST(Layout, ATreeLaidOutAsMeasuredMeasuresNoTextAgain)
{
    // No expected boxes: the layout with a measure before it is compared to the one without.
    Case const cases[] = {
        { "texts stretched across a row", box().kids({ box().text(), box().text().grow(1) }), { 200, 100 },
            {} },
        { "rows of texts in a column",
            box().col().kids(
                { box().kids({ box().text(), box().text() }), box().kids({ box().text().pad(3) }) }),
            { 150, 300 }, {} },
        { "a text beside a column of texts",
            box().kids({ box().col().kids({ box().text(), box().text() }), box().text().grow(1) }),
            { 100, 300 }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto width = AvailableSpace::definite(c.available.width);
        auto height = AvailableSpace::definite(c.available.height);
        // Indexed by measured_first.
        std::vector<Bounds> laid[2];
        for (int measured_first = 0; measured_first < 2; ++measured_first) {
            LayoutEngine e;
            e.set_rem_size(10);
            std::vector<LayoutId> order;
            int measures = 0;
            // Built by width, because the layout gives the texts a stretched height that the
            // measure did not, and only a text that reads no height can keep its answer then.
            LayoutId root = build(e, c.root, order, true, &measures);
            if (measured_first)
                e.measure(root, width, height);
            // Taken after the optional measure, so the difference below is what compute_layout
            // alone asked for.
            int before = measures;
            e.compute_layout(root, width, height);
            // Holds the count only to the run that measured first; the other has to measure its
            // texts during the layout.
            EXPECT_TRUE(!measured_first || measures == before) << measures - before << " measured again";
            for (auto id : order)
                laid[measured_first].push_back(e.layout_bounds(id));
        }
        EXPECT_EQ(laid[1], laid[0]);
    }
}

} // namespace

// A box whose content changes frame after frame (a cached view drawn anew) keeps standing for the content
// before while it measures as that did, and the boxes around it keep their layout; measuring otherwise, at
// another size offered or both, it stands for its own, and every frame lays out as a window opened on it.
TEST(Layout, ABoundaryKeepsTheLayoutAroundItWhileItMeasuresAsBefore)
{
    // One frame's input, and what the boundary should stand for in it.
    struct Frame {
        // Stands for a hash of what is drawn, so it changes with each new drawing even when the
        // measures do not. It is never 0 here, which would mean unknown.
        std::uint64_t content;
        int words; // of its text, each 30 px wide
        float width;
        std::uint64_t stands_for; // 0: not asked
    };
    // Frame 1 brings content 2 with the same four words, so the box goes on standing for 1. Frame
    // 4 grows to seven words, which measure differently, so it stands for its own 4. Frame 7
    // shrinks and stands for 7, and frame 8 measures the same and keeps 7.
    std::vector<Frame> const frames = {
        { 1, 4, 200, 1 },
        { 2, 4, 200, 1 }, // drawn anew, measured the same
        { 2, 4, 200, 1 }, // drawn from its last frame
        { 3, 4, 160, 0 }, // and the window narrowed
        { 4, 7, 160, 4 }, // grown
        { 5, 7, 200, 0 },
        { 6, 7, 200, 0 },
        { 7, 2, 200, 7 }, // shrunk
        { 8, 2, 200, 7 },
    };
    // The boundary is the box marked; each tree lays it out among others.
    std::vector<std::pair<std::string, Box>> trees = {
        { "in a column", box().col().kids({ box().text(), box().text().pad(1), box().text() }) },
        { "growing in a row", box().kids({ box().text().pad(1).grow(1), box().text() }) },
        { "in a wrapping row",
            box().wrap().gap(4, 2).kids({ box().text(), box().text().pad(1), box().text() }) },
        { "in a row in a centred column",
            box()
                .col()
                .align(Align::Center)
                .kids({ box().kids({ box().text().pad(1), box().w(px(40)) }), box().text() }) },
    };
    // The text of build with its number of words left open. The count is captured by value, as the
    // engine keeps the closure after this returns. Offered 160, four words give 120 by 10, while
    // seven go five to a row and give 160 by 20.
    auto measure_of = [](int words) {
        return [words](std::optional<float> kw, std::optional<float>, AvailableSpace aw, AvailableSpace) {
            float most = 30.f * float(words);
            float w = kw                                      ? *kw
                : aw.is_definite()                            ? std::min(most, aw.value)
                : aw.kind == AvailableSpace::Kind::MinContent ? 30.f
                                                              : most;
            int per_row = std::max(1, int(std::floor(w / 30)));
            int rows = (words + per_row - 1) / per_row;
            return Size { std::min(most, std::max(w, 30.f * std::min(per_row, words))), rows * 10.f };
        };
    };
    // The boundary is the leaf with padding 1.
    std::function<LayoutId(LayoutEngine&, Box const&, Frame const&, std::uint64_t, std::vector<LayoutId>&)>
        make = [&](LayoutEngine& e, Box const& b, Frame const& f, std::uint64_t last,
                   std::vector<LayoutId>& order) {
            // Pre-order slots, as in build, so the kept and the fresh tree can be compared index
            // by index.
            std::size_t slot = order.size();
            order.push_back(0);
            // The padding of 1 is the only mark of the boundary, so no other text in the trees may
            // have it. The other texts are four words in every frame and get a fixed hash that is
            // not 0; with 0 the boxes around them would have no hash either, and nothing could be
            // taken from the frame before.
            if (b.words && b.style.padding.top.value == 1)
                order[slot] = e.request_boundary_layout(
                    b.style, measure_of(f.words), f.content, last, [] { return 30.f; });
            else if (b.words)
                order[slot] = e.request_measured_layout(b.style, measure_of(4), {}, 77);
            else {
                std::vector<LayoutId> kids;
                for (auto const& c : b.children)
                    kids.push_back(make(e, c, f, last, order));
                order[slot] = e.request_layout(b.style, kids);
            }
            return order[slot];
        };
    for (auto const& [name, tree] : trees) {
        SCOPED_TRACE(name);
        // Lives through all the frames of one tree, so each can draw on the one before.
        LayoutEngine kept;
        // There is no content before the first frame.
        std::uint64_t last = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            auto const& f = frames[i];
            kept.clear();
            std::vector<LayoutId> order, fresh_order;
            LayoutId root = make(kept, tree, f, last, order);
            kept.compute_layout(root, AvailableSpace::definite(f.width), AvailableSpace::definite(300));
            // A new engine with no last content works everything out for this frame alone, and is
            // the reference for both the boxes and the amount of work.
            LayoutEngine fresh;
            LayoutId fresh_root = make(fresh, tree, f, 0, fresh_order);
            fresh.compute_layout(
                fresh_root, AvailableSpace::definite(f.width), AvailableSpace::definite(300));
            ASSERT_EQ(order.size(), fresh_order.size());
            for (std::size_t k = 0; k < order.size(); ++k) {
                SCOPED_TRACE("box " + std::to_string(k));
                Bounds a = kept.layout_bounds(order[k]), b = fresh.layout_bounds(fresh_order[k]);
                EXPECT_EQ(a.origin.x, b.origin.x);
                EXPECT_EQ(a.origin.y, b.origin.y);
                EXPECT_EQ(a.size.width, b.size.width);
                EXPECT_EQ(a.size.height, b.size.height);
            }
            // Finds the boundary again by its padding.
            std::uint64_t now = 0;
            for (auto id : order)
                if (kept.style(id).padding.top.value == 1)
                    now = kept.boundary_content(id);
            if (f.stands_for) {
                EXPECT_EQ(now, f.stands_for);
            }
            // Standing for the content before, only the boundary is measured again.
            if (i > 0 && now == last && f.width == frames[i - 1].width) {
                // Strictly fewer: equal counts would mean the boxes around the boundary were all
                // computed again.
                EXPECT_LT(kept.boxes_computed(), fresh.boxes_computed());
            }
            // Passes on what the box stood for, not what it was given: frame 1 has content 2 but
            // stands for 1, so frame 2 is told 1.
            last = now;
        }
        // Laid out ahead, without the memos, it stands for its own content.
        kept.clear();
        // Set before the boxes are requested, as what a boundary stands for is settled then.
        kept.set_memo(false);
        std::vector<LayoutId> order;
        // Two words again, as in the last frame, so content 9 measures just as the content before
        // it did; only the memos being off makes it stand for 9. Nothing is computed here, since
        // the request alone decides this, and make does not read the frame's width.
        make(kept, tree, { 9, 2, 200, 0 }, last, order);
        for (auto id : order)
            if (kept.style(id).padding.top.value == 1) {
                EXPECT_EQ(kept.boundary_content(id), 9u);
            }
    }
}
