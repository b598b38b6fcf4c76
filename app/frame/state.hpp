#pragma once

// What the root view keeps from one frame to the next: the transcript list and its following of the bottom,
// the markdown caches, the popovers' scroll positions, the picture cache, the frame statistics and a side
// area's drag.

#include <app/core/services.hpp>
#include <app/markdown/blocks.hpp>
#include <app/markdown/incremental.hpp>
#include <app/markdown/renderer.hpp>
#include <app/markdown/rows.hpp>
#include <app/model/grouping.hpp>
#include <app/model/resize.hpp>
#include <app/widgets/perf.hpp>

#include <ui/clock.hpp>
#include <ui/list.hpp>
#include <ui/media.hpp>
#include <ui/scroll.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace views {

// Where a long reply goes on in a row of its own: before block `block` of its text part `part`,
// whose ids and code cards are numbered on from `mark`. Finished rows are then measured once and
// drawn only while in view, however long the reply grows.
struct RowBreak {
    std::size_t part = 0;
    std::size_t block = 0;
    markdown::Mark mark;
    friend bool operator==(RowBreak const&, RowBreak const&) = default;
};

// The transcript's virtualised list and what keeps it in step with the view model.
struct Transcript {
    ui::ListState list { 0, ui::ListState::Alignment::Top, 600 };
    std::shared_ptr<bool> scrolled = std::make_shared<bool>(false);
    bool stick_to_bottom = true;
    std::vector<std::string> keys;
    // Row i draws message rows[i].first (the transcript's size: the live tail) from its break
    // rows[i].second (0: from its start).
    std::vector<std::pair<std::size_t, std::size_t>> rows;
    // The breaks of the replies that take more than one row, by message id, in their order.
    std::map<std::string, std::vector<RowBreak>, std::less<>> breaks;
    bool breaks_moved = false; // since the list last took them
    // The transcript's revision the rows and groups were last checked against: a long history is
    // walked again only when it moved.
    std::uint64_t synced_revision = 0;
    std::optional<std::string> session;
    bool synced = false; // false until the first frame, which always resets
    std::vector<std::vector<model::Item>> turn_groups;
    // What the groups were made from: the roles and part kinds of the transcript (hashed) and the
    // reasoning shown.
    std::uint64_t grouped_shape = 0;
    bool grouped_reasoning = false;
};

// The row key of the live tail of a turn: a NUL and "tail", never a message id.
inline std::string const& tail_key()
{
    static std::string const key = std::string(1, '\0') + "tail";
    return key;
}

// A decoded picture kept for the window, by picture id and variant.
struct PictureUse {
    std::uint64_t frame = 0;
    ui::Instant used;
    std::shared_ptr<ui::ImageBytes const> picture;
};

struct State {
    Transcript transcript;
    // Incremental markdown per text: "<message id>:<part>" for transcript texts, keys without a
    // colon ("plan-pane") for the panes; the colon-less ones survive pruning.
    std::map<std::string, markdown::Incremental, std::less<>> markdown;
    // The row cache of a reply's growing paragraph, by the same keys, while it streams.
    std::map<std::string, std::shared_ptr<markdown::Rows>, std::less<>> growing;
    // The composer's suggestion list: its scroll and the (selected, count) it last showed.
    ui::ScrollHandle suggestions_scroll;
    std::optional<std::pair<std::size_t, std::size_t>> suggestions_shown;
    // The split view: its scroll, what it showed last, and its parsed assistant texts.
    ui::ScrollHandle split_scroll;
    std::optional<std::pair<std::string, std::size_t>> split_key;
    std::map<std::string, std::pair<std::string, std::shared_ptr<markdown::Blocks const>>, std::less<>>
        split_markdown;
    // What the element ids of the transcript's own pieces (thinking blocks, steps and their details)
    // begin with: empty, or "sub-" while the subagent view draws them; its file chips are then
    // "sub-" + message id + ":" + part index.
    std::string ids;
    // The tasks pane's subagent view: its scroll and the (session, message count) it last showed.
    ui::ScrollHandle subagent_scroll;
    std::optional<std::pair<std::string, std::size_t>> subagent_scroll_mark;
    // Pictures drawn by the window, swept after 20 s unused.
    std::map<std::pair<std::uint64_t, std::uint8_t>, PictureUse> pictures;
    bool sweep_pending = false;
    ui::Task<void> sweep;
    // The dictation bar's clock: a frame at its next whole second.
    ui::Task<void> dictation_tick;
    std::uint64_t frame = 0;
    // Frame timing.
    std::shared_ptr<perf::FrameStats> stats = std::make_shared<perf::FrameStats>();
    bool was_running = false;
    // The content width measured while painting (0 until then).
    std::shared_ptr<float> content_width = std::make_shared<float>(0.f);
    // The side areas this frame draws and the window's width, which their widths fit.
    resize::Areas areas;
    // The side area whose edge is being dragged (app/views/resize_drag.cpp).
    std::optional<resize::Drag> resizing;
};

// The root view's state, made on first use.
State& state(Services&);

// The transcript's pieces drawn with ids beginning with `prefix` while it lives.
struct IdsWithin {
    State& st;
    std::string saved;
    IdsWithin(State& s, std::string prefix)
        : st(s)
        , saved(std::exchange(s.ids, std::move(prefix)))
    {
    }
    IdsWithin(IdsWithin const&) = delete;
    IdsWithin& operator=(IdsWithin const&) = delete;
    ~IdsWithin() { st.ids = std::move(saved); }
};

}
