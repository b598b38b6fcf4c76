// The file pane: a tab for the open file, its folder with the Preview and Source toggle and the
// copy and open buttons, then the highlighted source with line numbers, the markdown preview, or
// the pictures of a media file.

#include <app/files/file.hpp>
#include <app/files/files.hpp>
#include <app/frame/frame.hpp>
#include <app/frame/pane.hpp>

#include <app/markdown/blocks.hpp>
#include <app/markdown/renderer.hpp>
#include <app/model/window_state.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/icons.hpp>
#include <app/widgets/select.hpp>

#include <base/file.hpp>
#include <base/text.hpp>

#include <ui/list.hpp>
#include <ui/media.hpp>
#include <ui/window.hpp>

#include <cstdlib>

namespace files {

using views::listed;
using views::pane_header;
using views::side_pane;

namespace {

    // The width at which each page is drawn; page_view derives the height from it.
    constexpr float page_width = 428;

    // Counts decimal digits by repeated division: 9 gives 1, 10 gives 2 and 250 gives 3. Zero also
    // counts as one digit.
    std::size_t digits(std::size_t n)
    {
        std::size_t d = 1;
        while (n >= 10)
            n /= 10, ++d;
        return d;
    }

    // A path ending in a slash gives an empty string, which file_tab replaces with its "No file
    // open" text.
    std::string last_component(std::string_view path)
    {
        auto slash = path.rfind('/');
        return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }

    ui::AnyElement message(std::string text, theme::Theme const& t)
    {
        return ui::div()
            .p(ui::px(16))
            .text_size(ui::px(t.scaled(12.5f)))
            .text_color(t.text_muted)
            .child(std::move(text))
            .take();
    }

    // Returns the unfinished element instead of a finished one, so that view_toggles can still add
    // the tooltip and the click handler.
    ui::Div toggle(std::string id, icons::Icon icon, bool selected, theme::Theme const& t)
    {
        auto d = ui::div()
                     .id(std::move(id))
                     .size(ui::px(24))
                     .flex()
                     .flex_none()
                     .items_center()
                     .justify_center()
                     .rounded(6)
                     .cursor(ui::CursorStyle::PointingHand)
                     .hover_bg(t.hover)
                     .child(icons::icon(icon, selected ? t.text : t.text_faint, 14));
        if (selected)
            d.bg(t.surface_muted).shadow(controls::pop_shadow());
        return d;
    }

    // One page of a media file at the pane's width; a click opens it in the lightbox.
    ui::AnyElement page_view(views::Frame& f, std::string_view path, std::size_t i, std::size_t count,
        file_pane::ShownPage const& page)
    {
        auto const& t = f.t;
        // Keeps the picture's proportions: 1000 by 500 pixels become 428 by 214. When either side
        // is unknown (0), a 4:3 box of 428 by 321 is used instead.
        float height = page.width && page.height ? page_width * static_cast<float>(page.height)
                / static_cast<float>(std::max<std::uint32_t>(page.width, 1))
                                                 : page_width * 0.75f;
        auto const& picture = page.picture;
        auto name = last_component(path);
        // A long document counts its own pages, not only those drawn.
        count = std::max<std::size_t>(count, page.of);
        // The name grows a page suffix here and is then used for both the lightbox title and the
        // accessibility entry, so the two agree.
        if (count > 1)
            name += " \u00b7 page " + std::to_string(i + 1) + " of " + std::to_string(count);
        // Stays empty when the size is unknown, so the lightbox is handed no size instead of a
        // zero one.
        std::optional<std::pair<float, float>> natural;
        if (page.width && page.height)
            natural = std::pair { static_cast<float>(page.width), static_cast<float>(page.height) };
        // Built from the page's index, which keeps the ids of one document's pages distinct. The
        // accessibility probe below gets the same id as the element it describes.
        auto id = "file-page-" + std::to_string(i);
        auto element = ui::div()
                           .id(id)
                           .relative()
                           .flex()
                           .flex_col()
                           .flex_none()
                           .gap(ui::px(6))
                           .cursor(ui::CursorStyle::PointingHand)
                           .child(ui::Img(picture)
                                      .size(ui::px(page_width), ui::px(height))
                                      .rounded(6)
                                      .border(1, t.border))
                           .on_click(views::on_click(
                               f.link, [picture, name, natural](Services& root, ui::Window& w, RootCx&) {
                                   // The handler runs after this frame is gone, so it works on its
                                   // own copies of the picture, name and size and not on the page
                                   // reference.
                                   root.open_lightbox(LightboxImage { {}, picture }, name, natural);
                                   w.refresh();
                               }));
        if (count > 1)
            element.child(ui::div()
                              .text_size(ui::px(t.scaled(11.5f)))
                              .text_color(t.text_faint)
                              .child("Page " + std::to_string(i + 1) + " of " + std::to_string(count))
                              .take());
        element.child(f.services.a11y().probe(id, "img", name, std::nullopt, t.accent));
        return element.take();
    }

    // The media value has three forms: the loading marker, an error text and the list of pages.
    // The first two are answered with a message, so the last std::get cannot meet another form.
    ui::AnyElement media_body(views::Frame& f, std::string_view path, file_pane::Media const& media)
    {
        auto const& t = f.t;
        if (std::holds_alternative<file_pane::MediaLoading>(media))
            return message("Loading\u2026", t);
        if (auto const* error = std::get_if<std::string>(&media))
            return message(*error, t);
        auto const& pages = std::get<std::vector<file_pane::ShownPage>>(media);
        // The zero minimum height lets the column shrink below its content in the flex layout;
        // without it the column would grow with the pages instead of scrolling.
        auto column = ui::div()
                          .id("file-media")
                          .flex()
                          .flex_col()
                          .flex_1()
                          .min_h(ui::px(0))
                          .overflow_y_scroll()
                          .p(ui::px(16))
                          .gap(ui::px(14));
        // A document with more pages than are drawn says so above the first and below the last.
        bool cut = !pages.empty() && pages[0].of > pages.size();
        // The note is drawn twice, so the caller passes the id to keep the two elements apart. It
        // reads the first page without a check, which holds because it is called only when cut is
        // true, and cut requires a page.
        auto note = [&](std::string id) {
            return ui::div()
                .id(std::move(id))
                .flex_none()
                .text_size(ui::px(t.scaled(12.5f)))
                .text_color(t.text_muted)
                .child(base::text::fill("{} has {} pages; only the first {} are shown", last_component(path),
                    pages[0].of, pages.size()))
                .take();
        };
        if (cut)
            column.child(note("file-media-cut"));
        for (std::size_t i = 0; i < pages.size(); ++i)
            column.child(page_view(f, path, i, pages.size(), pages[i]));
        if (cut)
            column.child(note("file-media-cut-end"));
        return column.take();
    }

}

// What the pane shows of the open file, worked out once a frame.
struct Files::Shown {
    // Points into the window state and is null when no file is open. It is meant for the current
    // frame; a click handler runs later and has to copy what it needs.
    model::FileView const* view = nullptr;
    std::string path; // as opened
    std::string full; // as resolved when it opened
    bool media = false; // a picture or document by its name
    bool markdown = false;
    bool media_shown = false; // its pictures are loading or loaded
};

// Hands the list a function that builds one row by index. The function holds its own copy of the
// lines pointer, so the lines stay alive for it even if the pane moves on to another file.
ui::AnyElement Files::source_list(views::Frame& f, file_pane::Lines const& lines)
{
    std::size_t count = lines ? lines->size() : 0;
    // The width follows the digits of the largest line number, so each row has the same gutter:
    // 250 lines give 28 + 7.5 * 3 = 50.5. An empty file is treated as one line.
    float gutter = 28 + 7.5f * static_cast<float>(digits(std::max<std::size_t>(count, 1)));
    // Read once for the whole list; 0 means that no particular line was asked for.
    std::uint32_t asked = f.services.window_state().file() ? f.services.window_state().file()->line : 0;
    // A row needs no update of the root: it is drawn from the lines and the theme it holds.
    return ui::List(m_pane.source,
        [lines, t = f.t, gutter, asked](std::size_t i, ui::Window&, ui::App&) -> ui::AnyElement {
            auto const& [text, tokens] = (*lines)[i];
            bool highlighted = asked != 0 && i + 1 == asked;
            // An empty line is drawn as one space, so that its row still has text to lay out and
            // select.
            auto shown = text.empty() ? std::string(" ") : text;
            // The runs have to cover the text actually drawn, so their length comes from the
            // substituted text: 1 for an empty line, which also gets no tokens.
            auto runs = markdown::code_runs(
                shown.size(), text.empty() ? std::vector<highlight::Token> {} : tokens, t);
            auto row = ui::div()
                           .id("file-row-" + std::to_string(i))
                           .flex()
                           .flex_row()
                           .font_family(std::string(t.fonts.mono))
                           .text_size(ui::px(t.scaled(12)))
                           .line_height(1.55f)
                           .child(ui::div()
                                      .w(ui::px(gutter))
                                      .flex()
                                      .flex_row()
                                      .flex_none()
                                      .justify_end()
                                      .pr(ui::px(10))
                                      .text_color(highlighted ? t.accent_text : t.text_faint)
                                      .child(std::to_string(i + 1))
                                      .take())
                           .child(ui::div()
                                      .flex_1()
                                      .min_w(ui::px(0))
                                      .whitespace_nowrap()
                                      .overflow_hidden()
                                      .child(select_::Selectable::styled("file-line-" + std::to_string(i),
                                          "file", shown, runs, t.selection.opacity(0.35f)))
                                      .take());
            if (highlighted)
                row.bg(t.accent_soft);
            return row.take();
        });
}

// Gathers the window state and the pane's own state into one value, so that the title, path row
// and body decide from the same facts. Without an open file the strings are empty and the media
// and markdown flags false.
Files::Shown Files::shown_file(Services const& r) const
{
    Shown s;
    s.view = r.window_state().file() ? &*r.window_state().file() : nullptr;
    s.path = s.view ? s.view->path : std::string();
    // The resolved path lives in the pane and not in the view, so it is taken only together with a
    // view; otherwise the path row could pair a path with no open file.
    s.full = s.view ? m_pane.full : std::string();
    s.media = s.view && media::kind(s.path).has_value();
    s.markdown = s.view && file_pane::is_markdown(s.path);
    // Tests only whether the media slot is filled, so an error text for the pictures counts too.
    // The view toggles and the line suffix then stay hidden.
    s.media_shown = m_pane.media.has_value();
    return s;
}

// The tab: the file's kind icon, its name (with the asked line) and its own close button.
ui::AnyElement Files::file_tab(views::Frame& f, Shown const& s)
{
    auto const& t = f.t;
    auto name = last_component(s.path);
    std::string tab_text = name.empty() ? "No file open" : name;
    if (s.view && s.view->line >= 2 && !s.media_shown && !m_preview)
        tab_text += ":" + std::to_string(s.view->line);
    // Media is tested before markdown, so it wins if a name counts as both.
    auto tab_icon = s.media ? icons::Icon::Images
        : s.markdown        ? icons::Icon::FileText
                            : icons::Icon::FileCode;
    // Runs the same close_pane as the button at the end of the title row: the pane holds a single
    // file, so closing its tab closes the pane.
    auto close = ui::div()
                     .id("file-tab-close")
                     .size(ui::px(20))
                     .flex()
                     .flex_none()
                     .items_center()
                     .justify_center()
                     .rounded(5)
                     .cursor(ui::CursorStyle::PointingHand)
                     .hover_bg(t.hover)
                     .tooltip(controls::tooltip("Close", t))
                     .on_click(views::on_click(f.link,
                         [](Services& root, ui::Window& w, RootCx& c) { views::close_pane(root, w, c); }))
                     .child(icons::icon(icons::Icon::X, t.text_muted, 12));
    // The zero minimum width, here and on the name, lets a long file name be truncated instead of
    // pushing the close button out of the tab.
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(ui::px(6))
        .min_w(ui::px(0))
        .pl(ui::px(8))
        .pr(ui::px(2))
        .h(ui::px(28))
        .rounded(7)
        .bg(t.surface_muted)
        .text_size(ui::px(t.scaled(12.5f)))
        .child(icons::icon(tab_icon, t.text_muted, 14))
        .child(ui::div().min_w(ui::px(0)).truncate().child(tab_text).take())
        .child(listed(f.services, t, std::move(close), "file-tab-close", "Close").take())
        .take();
}

ui::AnyElement Files::title_row(views::Frame& f, Shown const& s)
{
    auto const& t = f.t;
    auto tab = file_tab(f, s);
    // The empty growing element between the tab and the button takes the spare width and so keeps
    // the close button at the far edge.
    return pane_header(t, ui::px(6), ui::px(8))
        .child(std::move(tab))
        .child(ui::div().flex_1().take())
        .child(listed(f.services, t,
            controls::pane_icon_button("file-pane-close", icons::Icon::X, t, 15)
                .cursor(ui::CursorStyle::PointingHand)
                .tooltip(controls::tooltip("Close pane", t))
                .on_click(views::on_click(
                    f.link, [](Services& root, ui::Window& w, RootCx& c) { views::close_pane(root, w, c); })),
            "file-pane-close", "Close pane")
                   .take())
        .take();
}

// Preview and Source, for a markdown file.
ui::AnyElement Files::view_toggles(views::Frame& f)
{
    auto const& t = f.t;
    // Builds one of the two buttons. A button is selected when its preview value equals m_preview,
    // so exactly one of them is selected. A click sets the flag and refreshes the window, since
    // the change shows only once body runs again. The handler keeps a pointer to this object,
    // which must therefore outlive it.
    auto choice = [&](std::string id, icons::Icon icon, bool preview, std::string label) {
        return listed(f.services, t,
            toggle(id, icon, m_preview == preview, t)
                .tooltip(controls::tooltip(label, t))
                .on_click(views::on_click(f.link,
                    [this, preview](
                        Services&, ui::Window& w, RootCx&) { m_preview = preview, w.refresh(); })),
            id, label)
            .take();
    };
    return ui::div()
        .flex()
        .flex_row()
        .gap(ui::px(2))
        .child(choice("file-view-preview", icons::Icon::Eye, true, "Preview"))
        .child(choice("file-view-source", icons::Icon::CodeXml, false, "Source"))
        .take();
}

// The folder of the file, the view toggles, and the copy-path and open buttons.
ui::AnyElement Files::path_row(views::Frame& f, Shown const& s)
{
    auto& r = f.services;
    auto const& t = f.t;
    // Kept in a local of its own because the view below points into its text; both are needed
    // until the folder label has been built.
    auto home_folder = base::home_folder();
    std::optional<std::string_view> home;
    if (home_folder)
        home = home_folder->native();
    auto row = ui::div()
                   .flex()
                   .flex_row()
                   .items_center()
                   .flex_none()
                   .h(ui::px(34))
                   .gap(ui::px(4))
                   .px_(ui::px(12))
                   .border_b(1)
                   .border_color(t.border)
                   .child(ui::div()
                              .flex_1()
                              .min_w(ui::px(0))
                              .truncate()
                              .font_family(std::string(t.fonts.mono))
                              .text_size(ui::px(t.scaled(11)))
                              .text_color(t.text_faint)
                              .child(s.view ? file_pane::folder_label(s.full, home) : std::string())
                              .take());
    // Pictures leave nothing to switch between, so the toggles appear only for markdown shown as
    // text.
    if (s.markdown && !s.media_shown)
        row.child(view_toggles(f));
    // With no file open there is no path to copy or open. The row is still returned, so its height
    // and border stay in place.
    if (!s.view)
        return row.take();
    // The two handlers below each capture this string by value, because the shown state ends with
    // the frame.
    auto full = s.full;
    row.child(listed(r, t,
        controls::pane_icon_button("file-copy-path", icons::Icon::Copy, t, 14)
            .cursor(ui::CursorStyle::PointingHand)
            .tooltip(controls::tooltip("Copy path", t))
            .on_click(views::on_click(f.link,
                [full](Services& root, ui::Window& w, RootCx& c) {
                    // The clipboard gets valid UTF-8, so a path with other bytes is copied with
                    // replacements and may differ from the name on disk.
                    root.copy_text(base::text::lossy_utf8(full), c);
                    root.show_toast("Copied the path", w, c);
                })),
        "file-copy-path", "Copy path")
                  .take());
    row.child(listed(r, t,
        controls::pane_icon_button("file-pane-open", icons::Icon::ExternalLink, t, 14)
            .cursor(ui::CursorStyle::PointingHand)
            .tooltip(controls::tooltip("Open in its app", t))
            .on_click(views::on_click(f.link,
                [full](Services& root, ui::Window&, RootCx& c) {
                    // Uses the path's original bytes, unlike the copy button, so a name that is
                    // not valid UTF-8 still reaches the opener unchanged. A relative path gets its
                    // "./" from open_target.
                    root.open_outside(file_pane::open_target(full), c);
                })),
        "file-pane-open", "Open in its app")
                  .take());
    return row.take();
}

// The markdown preview, parsed again only when the file or its load changed; its links open
// in the pane or the browser, its code blocks copy.
ui::AnyElement Files::preview_body(views::Frame& f, Shown const& s)
{
    auto const& t = f.t;
    auto& pane_state = m_pane;
    auto& cache = pane_state.preview;
    // The path alone would not do as a key: when the same file is loaded again, file_loaded raises
    // the load count, and the old blocks no longer match. Frames in between reuse the parsed
    // blocks.
    if (!cache || cache->path != s.path || cache->load != pane_state.loads)
        cache = file_pane::Preview { s.path, pane_state.loads,
            std::make_shared<markdown::Blocks const>(markdown::parse(s.view->text)) };
    // Made anew for each frame. The callbacks run later, so they capture the link by value and not
    // the frame, which would be gone by then.
    auto handlers = std::make_shared<markdown::Handlers>();
    auto link = f.link;
    handlers->open_url = [link](std::string url, ui::Window& w, ui::App& a) {
        (void)link.update(a, [&](Services& root, RootCx& c) { root.open_link(url, w, c); });
    };
    handlers->open_file = [this, link](std::string path, std::uint32_t line, ui::Window& w, ui::App& a) {
        (void)link.update(a, [&](Services& root, RootCx& c) {
            open_file(root, std::move(path), line);
            // Published after open_file, so that what is published already includes the new file.
            root.publish(w, c);
        });
    };
    handlers->copy_code = [link](std::string const&, std::string code, std::size_t, ui::Window&, ui::App& a) {
        (void)link.update(a, [&](Services& root, RootCx& c) { root.copy_text(std::move(code), c); });
    };
    // The prefix goes into the renderer to mark its ids as belonging to this preview.
    markdown::Renderer renderer("file-preview-", t, handlers);
    // The same "file" name is given to the source rows, so text selection uses one scope for the
    // pane in both views.
    renderer.selection_scope("file");
    return ui::div()
        .id("file-preview")
        .flex()
        .flex_col()
        .flex_1()
        .min_h(ui::px(0))
        .overflow_y_scroll()
        .px_(ui::px(22))
        .py(ui::px(16))
        .text_size(ui::px(t.scaled(14.5f)))
        .child(renderer.blocks(*cache->blocks))
        .take();
}

// The pictures, a message while loading or on an error, the preview, or the source.
ui::AnyElement Files::body(views::Frame& f, Shown const& s)
{
    auto const& t = f.t;
    auto const& pane_state = m_pane;
    // Has to come before the test of the lines: for a media file open_file leaves the lines unset,
    // and the pane would otherwise stay on its loading message.
    if (pane_state.media)
        return media_body(f, s.path, *pane_state.media);
    // The outer optional is empty until a load has finished or failed to start. With no file open
    // the message is empty, as nothing is on its way.
    if (!pane_state.lines)
        return message(s.view ? "Loading\u2026" : "", t);
    // The lines now hold a result, which may itself be an error, for instance a binary file or a
    // worker that could not be started.
    if (!*pane_state.lines)
        return message(pane_state.lines->error().text(), t);
    // Reached only after a successful load, so the text that the preview parses is there. The
    // markdown flag also implies a view, which preview_body reads without a check. For other files
    // m_preview has no effect.
    if (s.markdown && m_preview)
        return preview_body(f, s);
    // The source list scrolls by itself, so this wrapper only gives it the remaining height and a
    // little space at the top.
    return ui::div()
        .flex()
        .flex_col()
        .flex_1()
        .min_h(ui::px(0))
        .pt(ui::px(6))
        .child(source_list(f, **pane_state.lines))
        .take();
}

// The shown state is worked out first and passed to all three parts, so they agree within a frame.
// A click changes the state behind it and takes effect when the next frame calls this again.
ui::AnyElement Files::render(views::Frame& f)
{
    auto shown = shown_file(f.services);
    auto title = title_row(f, shown);
    auto path = path_row(f, shown);
    auto content = body(f, shown);
    return side_pane(f.services, f.t, model::Pane::file)
        .child(std::move(title))
        .child(std::move(path))
        .child(std::move(content))
        .take();
}

}
