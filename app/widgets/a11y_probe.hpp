#pragma once

// What every labelled control records each frame for the automation socket's element list, and
// the keyboard focus ring it draws around itself; the commit publishes the frame's list.

#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/geometry.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace a11y {

struct ElementInfo {
    std::string id;
    std::string role; // "button", "input", "heading", "log"
    std::string label;
    ui::Bounds bounds; // in window pixels, unclipped
    std::optional<ui::FocusHandle> focus;
};

// The published list, shared with the automation threads.
struct Published {
    std::mutex mutex;
    std::vector<ElementInfo> elements;
    std::uint64_t version = 0; // bumped on every replacement
};

// The registry's part that probes and the commit use; keyboard navigation builds on it.
struct Registry {
    std::shared_ptr<std::vector<ElementInfo>> frame = std::make_shared<std::vector<ElementInfo>>();
    std::shared_ptr<std::atomic<bool>> rings = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Published> published = std::make_shared<Published>();
};

// The invisible probe that fills its control (an absolute child covering it).
ui::AnyElement probe(Registry const& registry, std::string id, std::string role, std::string label,
    std::optional<ui::FocusHandle> focus, ui::Hsla ring_color);
// Appended last to the root: publishes the frame's controls when they changed.
ui::AnyElement commit(Registry const& registry);
// The same step without an element, for tests and for callers that run it themselves.
void publish(Registry const& registry);

}
