#pragma once

#include <ui/geometry.hpp>
#include <ui/style.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace ui {

using LayoutId = std::uint32_t;

// The space offered to a box along one axis while it is measured.
struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
    Kind kind = Kind::MaxContent;
    float value = 0;

    static AvailableSpace definite(float v) { return { Kind::Definite, v }; }
    static AvailableSpace min_content() { return { Kind::MinContent, 0 }; }
    static AvailableSpace max_content() { return { Kind::MaxContent, 0 }; }
    bool is_definite() const { return kind == Kind::Definite; }
    std::optional<float> as_definite() const { return is_definite() ? std::optional(value) : std::nullopt; }
    AvailableSpace shrink(float by) const
    {
        return is_definite() ? definite(std::max(0.f, value - by)) : *this;
    }
    friend bool operator==(AvailableSpace, AvailableSpace) = default;
};

// Known sizes are the content-box sizes fixed by the parent, when they are; may be called several times.
using MeasureFn = std::function<Size(std::optional<float> known_width, std::optional<float> known_height,
    AvailableSpace width, AvailableSpace height)>;
// The first baseline of a measured leaf, from the top of its content box at a content size.
using BaselineFn = std::function<float(Size content)>;
// A measured leaf's min-content width alone, for the automatic minimum of a flex item in a row, which reads
// no height: a wrapping text answers with its widest word instead of wrapping at it.
using MinWidthFn = std::function<float()>;

// A flexbox engine rebuilt every frame: boxes are requested bottom-up, then one root is computed. Each box
// whose style, children and measured content are the same as in the last frame (by a hash of them, taken
// as it is requested) takes its sizes and its subtree's placement from that frame instead of computing them.
class LayoutEngine {
public:
    LayoutEngine();
    ~LayoutEngine();
    LayoutEngine(LayoutEngine&&) noexcept;
    LayoutEngine& operator=(LayoutEngine&&) noexcept;

    void clear();
    void set_rem_size(float rem) { m_rem = rem; }
    float rem_size() const { return m_rem; }

    LayoutId request_layout(LayoutStyle const& style, std::span<LayoutId const> children);
    // content: a hash of everything measure() answers from (0: unknown, never reused across frames).
    // by_width: measure() reads neither its known height nor the height offered (a text, wrapped at its
    // width), so one measure answers every height it is offered.
    LayoutId request_measured_layout(LayoutStyle const& style, MeasureFn measure, BaselineFn baseline = {},
        std::uint64_t content = 0, MinWidthFn min_width = {}, bool by_width = false);
    // A measured leaf whose content changes while its size may not (a cached view's box); last_content: what
    // it stood for in the frame before. Where the new content answers every measure the boxes around it took
    // from the last (each kept while the last was requested frame after frame), the box stands for the last
    // content still, and the boxes around it keep their layout.
    LayoutId request_boundary_layout(LayoutStyle const& style, MeasureFn measure, std::uint64_t content,
        std::uint64_t last_content, MinWidthFn min_width = {});
    // The content a box of request_boundary_layout stands for: its own, or the last one it kept.
    std::uint64_t boundary_content(LayoutId id) const { return m_nodes[id].content; }

    // Lays out the tree under root with its top-left at origin (window coordinates).
    void compute_layout(LayoutId root, AvailableSpace width, AvailableSpace height, Point origin = {});
    void compute_layout(LayoutId root, Size available, Point origin = {})
    {
        compute_layout(root, AvailableSpace::definite(available.width),
            AvailableSpace::definite(available.height), origin);
    }

    // Off: the boxes computed neither take their sizes from the last frame nor leave them for the next
    // (boxes laid out ahead of where they show, whose measures may stand for text not shaped yet).
    void set_memo(bool on) { m_memo_on = on; }

    // The size compute_layout gives root, measured without placing its subtree.
    Size measure(LayoutId root, AvailableSpace width, AvailableSpace height);
    // Whether root's min-content width can be found without its height: every box under it either
    // answers it alone (a wrapping text with its widest word) or sizes across from its children's.
    bool answers_min_width(LayoutId root) const { return m_nodes[root].answers_min_width; }
    // The width measure gives root offered a min-content width, found without laying out any height;
    // for a root that answers_min_width.
    float min_content_width(LayoutId root);
    // A hash of the box's style, its subtree's and its measured content: 0 when some of it is not known.
    std::uint64_t content_hash(LayoutId id) const { return m_nodes[id].hash; }

    // Moves a computed tree so that root's top-left is at origin.
    void move_to(LayoutId root, Point origin)
    {
        place_absolute(root, origin - m_nodes[root].relative.origin);
    }

    // The border box in window coordinates, from the last compute_layout that covered the box.
    Bounds layout_bounds(LayoutId id) const;
    LayoutStyle const& style(LayoutId id) const { return m_nodes[id].style; }
    std::size_t node_count() const { return m_count; }
    // Boxes computed since clear(): measured or laid out, neither found this frame nor taken from the last.
    std::size_t boxes_computed() const { return m_computed; }

private:
    struct CacheEntry {
        std::optional<float> known_w, known_h;
        AvailableSpace aw, ah;
        std::optional<float> parent_w, parent_h;
        Size size;
        bool content_only = false;
        bool width_only = false; // the height in size is not known
    };
    struct Memo;
    // An item's place in its parent and the size it is laid out at.
    struct Placed {
        LayoutId id;
        Point origin;
        Size size;
    };
    struct Node {
        LayoutStyle style;
        std::vector<LayoutId> children;
        MeasureFn measure;
        Bounds relative;
        Point absolute;
        std::vector<CacheEntry> cache;
        BaselineFn baseline;
        MinWidthFn min_width;
        std::uint64_t hash = 0; // of the style, the children's hashes and the content; 0 when not known
        std::uint64_t style_hash = 0; // of the style alone (0: none yet), kept while the node's style is
        // by_width: it reads no height offered (a measured leaf's measure, a box's subtree); no_percent: its
        // style reads no percentage of its parent's size.
        bool by_width = false, no_percent = false;
        bool style_percent = false; // of the style the hash is of, as no_percent reads it
        bool answers_min_width = false;
        // Of request_boundary_layout: its memo keeps every measure taken from it, and the content it stands
        // for.
        bool boundary = false;
        std::uint64_t content = 0;
        // Its hash's memos of the last frame and this one, found once a frame (the maps' nodes stay where
        // they are); memos_found: last_memo was looked for.
        bool memos_found = false;
        Memo const* last_memo = nullptr;
        Memo* next_memo = nullptr;
        // A root, or a box that reads no height offered, measured in full keeps where its items go, for a
        // layout of it this frame (valid: kept this frame) with the same memos in the same space, or, by
        // width, at the height it measured: content_h, the content height its items were placed in (a row's
        // lines, a column's main size, both the one resolved and the one it spans).
        struct Kept {
            bool valid = false, memo_on = false;
            std::optional<float> known_w, known_h, parent_w;
            AvailableSpace aw, ah;
            Size size;
            float content_h = 0, content_span = 0;
            std::vector<Placed> items;
        } kept;
    };
    struct Item;
    struct Line;
    // One flex container's computation: its steps and what they share.
    struct Flex;
    // A computation's lists at one depth of the tree: a box's are in use while it computes its
    // children, each a depth below.
    struct Scratch;
    Scratch& scratch_at(std::size_t depth);
    // A flex item's automatic minimum along the main axis: its min-content size, capped by its own.
    float automatic_minimum(Item& it, bool row, std::optional<float> parent_w, std::optional<float> parent_h);
    // What a box of one hash computed in a frame: its measurements, and its subtree laid out once, the
    // boxes' placements in pre-order (the box itself first).
    struct Memo {
        std::vector<CacheEntry> measures;
        std::optional<CacheEntry> laid;
        std::vector<Bounds> placed;
        // Some measure of it was not kept: a boundary's memo then answers for no other content.
        bool incomplete = false;
    };
    Memo& memo_next(std::uint64_t hash);
    Memo const* last_memo(Node& n);
    Memo& next_memo(Node& n);
    std::uint64_t leaf_hash(std::uint64_t style, std::uint64_t content) const;
    // Whether the box answers every measure of the memo as it holds them.
    bool answers_as(LayoutId id, Memo const& memo);
    // A boundary's memo of the last frame, kept whole in this one's.
    void carry_boundary(std::uint64_t hash);
    void collect_placed(LayoutId id, std::vector<Bounds>& out) const;
    void restore_placed(LayoutId id, std::vector<Bounds> const& in, std::size_t& at);

    Size compute(LayoutId id, std::optional<float> known_w, std::optional<float> known_h, AvailableSpace aw,
        AvailableSpace ah, std::optional<float> parent_w, std::optional<float> parent_h, bool perform_layout,
        bool content_only = false, bool width_only = false);
    // compute's steps: a size found before (in the cache, or the last frame's memo), the size computed from
    // the style and the content, and that size kept.
    template<typename Matches>
    std::optional<Size> computed_before(LayoutId id, bool perform_layout, Matches const& matches);
    Size compute_size(LayoutId id, std::optional<float>& known_w, std::optional<float>& known_h,
        AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w, std::optional<float> parent_h,
        bool perform_layout, bool content_only, bool width_only);
    template<typename Matches>
    void remember(LayoutId id, CacheEntry const& entry, bool perform_layout, Matches const& matches);
    // A measured leaf's size where it is found from another of its measures: given a height that its
    // measure does not read, or laid out (nullopt: measured here).
    std::optional<Size> compute_leaf(LayoutId id, std::optional<float> known_w, std::optional<float> known_h,
        AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w, std::optional<float> parent_h,
        bool perform_layout, bool content_only, bool width_only);
    float children_min_width(LayoutId id, std::optional<float> parent_w);
    bool children_answer_min_width(LayoutStyle const& style, std::span<LayoutId const> children) const;
    Size compute_flex(Node& node, std::optional<float> known_w, std::optional<float> known_h,
        AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w, bool perform_layout);
    void layout_absolute(LayoutStyle const& parent, LayoutId child, Size size);
    bool kept_serves(Node const& node, std::optional<float> known_w, std::optional<float> known_h,
        AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w) const;
    Size lay_out_kept(Node& node, std::optional<float> known_w, std::optional<float> known_h);
    void place_absolute(LayoutId id, Point parent);
    // From the top of a laid-out box: its first baseline, else its bottom.
    float baseline_of(LayoutId id) const;
    // A root's own width and height given the space offered: its style's, else stretched across the width.
    std::pair<std::optional<float>, std::optional<float>> root_size(
        LayoutId root, AvailableSpace width, AvailableSpace height) const;

    Node& next_node(LayoutStyle const& style);

    float m_rem = 16;
    bool m_memo_on = true;
    std::vector<Node> m_nodes;
    std::size_t m_count = 0;
    std::size_t m_computed = 0;
    // The last frame's memos, and this frame's: a memo lives while its hash is requested frame after frame.
    std::unordered_map<std::uint64_t, Memo> m_memo, m_memo_next;
    // The nodes of the memos that went, their lists' room kept for this frame's memos.
    std::vector<std::unordered_map<std::uint64_t, Memo>::node_type> m_spare_memos;
    std::vector<std::unique_ptr<Scratch>> m_scratch;
    std::size_t m_depth = 0;
};

} // namespace ui
