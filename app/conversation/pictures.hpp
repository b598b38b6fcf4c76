#pragma once

// The pictures tool calls returned, as the steps draw them: a thumbnail row in a closed step or
// group, and the pictures of an opened step; encoded pictures kept by the view between frames.

#include <app/conversation/steps.hpp>
#include <app/frame/frame.hpp>

#include <ui/media.hpp>

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace transcript {

// The encoded picture of a tool image, kept for the window while it is drawn.
std::shared_ptr<ui::ImageBytes const> picture_source(views::Frame&, model::ToolImage const&);

// At most `limit` thumbnails of a call, or of the calls of a run in order; none without pictures.
std::optional<ui::AnyElement> thumbnails(
    views::Frame&, steps::Call const&, std::string const& key, std::size_t limit);
std::optional<ui::AnyElement> thumbnails(views::Frame&, std::span<steps::Entry const>, std::size_t limit);

// The pictures of an opened step, fitted into 520 × 400.
ui::AnyElement step_pictures(views::Frame&, std::string const& key, steps::Call const&);

}
