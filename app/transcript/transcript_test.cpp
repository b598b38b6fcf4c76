// The conversation through the root: a user message's rows and a reply drawn, the gaps between
// items, files read and classified into attachments, the chips' labels, slash commands told from
// prompts, and a history of 2,000 messages paged in from the engine double while the first visible
// row stays where it was.

#include <app/transcript/attach.hpp>
#include <app/transcript/message.hpp>

#include <app/core/testing.hpp>
#include <app/views/state.hpp>
#include <app/widgets/select.hpp>

#include <api/double_test_support.hpp>

#include <tests/support/temp_dir.hpp>

#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <filesystem>

namespace {

using core_testing::RootFixture;
using core_testing::await;
using qvx_api::testing::Double;
namespace fs = std::filesystem;

// Part ids run parallel to the parts: message "m1" with two parts gets "m1-p0" and "m1-p1". The
// loop reads m.parts because the parameter has already been moved from.
model::Message message(std::string id, std::string role, std::vector<model::Part> parts)
{
    model::Message m { std::move(id), std::move(role), std::move(parts), {}, 0 };
    for (std::size_t i = 0; i < m.parts.size(); ++i)
        m.part_ids.push_back(m.id + "-p" + std::to_string(i));
    return m;
}

// The name goes into the URL unescaped, so callers pass plain names such as "a.txt". The URL is
// built from f.filename, as the parameter is empty after the move.
model::FilePart file(std::string name)
{
    model::FilePart f;
    f.mime = "text/plain";
    f.filename = std::move(name);
    f.url = "file:///tmp/" + f.filename;
    return f;
}

// Every selectable text painted in the last frame: (id, text).
std::vector<std::pair<std::string, std::string>> painted(std::string_view prefix)
{
    // The list is filled by drawing, so a test has to draw a frame before it asks. The prefix
    // keeps other selectable texts on the screen out of the comparison.
    std::vector<std::pair<std::string, std::string>> out;
    for (auto const& p : select_::state().painted)
        if (p.id.starts_with(prefix))
            out.emplace_back(p.id, p.text);
    return out;
}

// The row and the active id must be the same string: the id is copied into the row first and moved
// only at the end.
void active_session(Root& r, std::string id)
{
    model::SessionRow row;
    row.id = id;
    row.title = "A session";
    r.model.sessions.push_back(row);
    r.model.active_session_id = std::move(id);
}

}

TEST(UserTextRows, OneRowPerPartThatIsNotAFileNumberedOverAllParts)
{
    RootFixture f;
    active_session(f.r(), "ses_1");
    auto& t = f.r().model.transcript;
    // The file at index 1 draws no text row but still uses up its number, so the second text is
    // "user-m1-2" and not "user-m1-1".
    t.push_back(message("m1", "user", { model::TextPart { "first" }, file("a.txt"), model::TextPart { "two\nlines" } }));
    t.push_back(message("m2", "user", { file("only.txt") }));
    // Two edge cases: an empty text still gets a row, and reasoning in a user message shows only
    // its first line, after "Thinking: ".
    t.push_back(message("m3", "user", { model::TextPart { "" }, model::ReasoningPart { {}, {}, "why\nnot" } }));
    // Ten files push the only text to index 10, which shows that the number in the id counts all
    // parts and may have two digits.
    std::vector<model::Part> eleven;
    for (int i = 0; i < 10; ++i)
        eleven.push_back(file("f" + std::to_string(i) + ".txt"));
    eleven.push_back(model::TextPart { "eleventh" });
    t.push_back(message("m4", "user", eleven));
    f.h.draw();

    using Rows = std::vector<std::pair<std::string, std::string>>;
    // The prefixes end in a dash, so that "user-m1-" could not also match a message such as "m10".
    EXPECT_EQ(painted("user-m1-"), (Rows { { "user-m1-0", "first" }, { "user-m1-2", "two\nlines" } }));
    EXPECT_EQ(painted("user-m2-"), Rows {});
    EXPECT_EQ(painted("user-m3-"), (Rows { { "user-m3-0", "" }, { "user-m3-1", "Thinking: why" } }));
    EXPECT_EQ(painted("user-m4-"), (Rows { { "user-m4-10", "eleventh" } }));
}

TEST(TranscriptItem, GapsAboveEachItem)
{
    std::vector<model::Message> t { message("a", "user", {}), message("b", "assistant", {}), message("c", "assistant", {}),
        message("d", "user", {}) };
    struct Case {
        std::size_t index;
        float gap;
    };
    // The first item gets 30, a change between user and assistant 22.5, and an assistant message
    // after another one 19. Index 4 is one past the last of the four messages and must still give
    // a gap, 22.5, rather than read beyond the list.
    Case const cases[] = { { 0, 30 }, { 1, 22.5f }, { 2, 19 }, { 3, 22.5f }, { 4, 22.5f } };
    for (auto const& c : cases)
        EXPECT_EQ(transcript::item_gap(t, c.index), c.gap) << c.index;
    EXPECT_EQ(transcript::item_gap({}, 0), 30);
}

TEST(LoadEarlier, EachPageAsksForFourTimesWhatIsShown)
{
    struct Case {
        std::size_t shown;
        std::uint64_t limit;
    };
    // Four times the shown count, but at least 800: 150 would give 600 and is raised to 800, while
    // 900 gives 3600. From 2000 shown messages on, the limit becomes the largest 64-bit number,
    // which asks for everything that is left; 1999 is the last count that is still multiplied.
    Case const cases[] = { { 0, 800 }, { 150, 800 }, { 200, 800 }, { 900, 3600 }, { 1999, 7996 },
        { 2000, std::numeric_limits<std::uint64_t>::max() }, { 5000, std::numeric_limits<std::uint64_t>::max() } };
    for (auto const& c : cases)
        EXPECT_EQ(transcript::next_limit(c.shown), c.limit) << c.shown;
}

TEST(Attach, FilesAreClassifiedAndRefusedInTheirOwnWords)
{
    test_support::TempDir dir;
    auto at = [&](std::string name) { return (dir.path() / name).native(); };
    test_support::write_file(at("notes.txt"), "hello\n");
    // The upper-case name tests that the extension is matched without regard to case.
    test_support::write_file(at("PHOTO.JPG"), std::string("\xff\xd8\xff\xe0", 4));
    test_support::write_file(at("Report.PDF"), "%PDF-1.4");
    // A name that begins with its only dot has no extension, so this file is judged by its content
    // and becomes plain text.
    test_support::write_file(at(".pdf"), "just text");
    // 5 MB is 5 * 1024 * 1024 = 5,242,880 bytes. This picture is one byte over and refused, the
    // next is exactly at the limit and accepted. The PDF of 6,000,000 bytes shows that the limit
    // does not hold for PDFs.
    test_support::write_file(at("big.png"), std::string(5'242'881, 'x'));
    test_support::write_file(at("edge.png"), std::string(5'242'880, 'x'));
    test_support::write_file(at("big.pdf"), std::string(6'000'000, 'x'));
    // The explicit length of 5 keeps the zero byte and what follows it; without it the string
    // would end after "ab".
    test_support::write_file(at("zero.bin"), std::string("ab\0cd", 5));
    // The zero byte sits at offset 8,192, the first one outside the window that is searched, so
    // the file still passes as text.
    test_support::write_file(at("late-zero.log"), std::string(8'192, 'a') + std::string(1, '\0'));
    // The window of 8,192 bytes ends inside "é".
    test_support::write_file(at("cut.txt"), std::string(8'191, 'a') + "\xc3\xa9");
    // An empty file without an extension counts as text, while the empty a.png keeps the type of
    // its extension and is not refused.
    test_support::write_file(at("empty"), "");
    test_support::write_file(at("a.png"), "");
    fs::create_directories(dir.path() / "folder");

    struct Case {
        std::string name;
        std::string mime; // empty: refused with `error`
        std::string error = {};
    };
    Case const cases[] = {
        { "notes.txt", "text/plain", "" },
        { "PHOTO.JPG", "image/jpeg", "" },
        { "Report.PDF", "application/pdf", "" },
        { ".pdf", "text/plain", "" },
        { "big.png", "", "big.png is larger than 5 MB" },
        { "edge.png", "image/png", "" },
        { "big.pdf", "application/pdf", "" },
        { "zero.bin", "", "zero.bin: can't be attached: attach a picture, a PDF or a text file" },
        { "late-zero.log", "text/plain", "" },
        { "cut.txt", "text/plain", "" },
        { "empty", "text/plain", "" },
        { "a.png", "image/png", "" },
        { "folder", "", "folder is not a file" },
        { "missing.txt", "", "cannot read missing.txt: No such file or directory" },
    };
    // An empty mime marks a case that must be refused, with exactly the given message. The others
    // must keep their name and path, whatever type they get.
    for (auto const& c : cases) {
        auto got = attachments::read(at(c.name));
        if (c.mime.empty()) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), c.error);
            continue;
        }
        ASSERT_TRUE(got) << c.name << ": " << got.error();
        EXPECT_EQ(got->file.mime, c.mime) << c.name;
        EXPECT_EQ(got->file.filename, c.name);
        EXPECT_EQ(got->path, at(c.name));
        // Pictures travel inside the message as a data URL and have no path to look at. Text files
        // and PDFs are only referred to, by a file URL, and keep their path.
        if (c.mime.starts_with("image/")) {
            EXPECT_TRUE(got->file.url.starts_with("data:" + c.mime + ";base64,")) << c.name;
            EXPECT_FALSE(got->look.path);
        } else {
            EXPECT_EQ(got->file.url, "file://" + at(c.name)) << c.name;
            EXPECT_EQ(got->look.path, fs::path(at(c.name)));
        }
    }
    EXPECT_EQ(attachments::read(at("a.png"))->file.url, "data:image/png;base64,");
    // The four bytes written above, ff d8 ff e0, encode to six characters and two of padding.
    EXPECT_EQ(attachments::read(at("PHOTO.JPG"))->file.url, "data:image/jpeg;base64,/9j/4A==");
}

TEST(Attach, PiecesOfTheFilePart)
{
    auto b64 = [](std::string_view s) {
        std::vector<std::uint8_t> bytes(s.begin(), s.end());
        return attachments::base64(bytes);
    };
    // Lengths 0 to 4 cover each remainder of a division by three: one byte left over gives two
    // padding signs, two give one, none gives none.
    EXPECT_EQ(b64(""), "");
    EXPECT_EQ(b64("f"), "Zg==");
    EXPECT_EQ(b64("fo"), "Zm8=");
    EXPECT_EQ(b64("foo"), "Zm9v");
    EXPECT_EQ(b64("foob"), "Zm9vYg==");
    // Escapes work on UTF-8 bytes, so "é" becomes two of them, while slashes stay. "#" has to be
    // escaped, or the rest would be read as a fragment. A relative path has no file URL.
    EXPECT_EQ(attachments::file_url("/tmp/a b/é#1.txt"), "file:///tmp/a%20b/%C3%A9%231.txt");
    EXPECT_EQ(attachments::file_url("relative.txt"), std::nullopt);
    EXPECT_EQ(attachments::extension_of("a.tar.gz"), "gz");
    // A leading dot starts a hidden name and not an extension, the rule that makes ".pdf" plain
    // text in the test above.
    EXPECT_EQ(attachments::extension_of(".png"), std::nullopt);
    EXPECT_EQ(attachments::extension_of("noext"), std::nullopt);
    EXPECT_EQ(attachments::name_of("/tmp/x/notes.md"), "notes.md");
    // The root has no last component, so the path itself serves as the name.
    EXPECT_EQ(attachments::name_of("/"), "/");
}

TEST(Chips, KindSizeAndShortenedName)
{
    struct Kind {
        std::string_view mime, name, label;
    };
    // Where the name has no extension, the label comes from the mime's subtype: "svg+xml" is cut
    // at the plus, "x-sh" loses its "x-", and "vnd.ms-excel" ends at the first dot. A mime with no
    // slash, or with nothing after it, leaves "File".
    Kind const kinds[] = {
        { "image/png", "a.png", "PNG" },
        { "text/plain", "data.json", "JSON" },
        { "text/plain", "notes.markdown", "Text" },
        { "application/gzip", "archive.tar.gz", "GZ" },
        { "image/svg+xml", "", "SVG" },
        { "application/x-sh", "run", "SH" },
        { "application/vnd.ms-excel", "sheet", "VND" },
        { "nothing", "plain", "File" },
        { "image/", "x", "File" },
    };
    for (auto const& k : kinds)
        EXPECT_EQ(attachments::kind_label(k.mime, k.name), k.label) << k.mime << " " << k.name;

    // Units step by 1024, with one decimal that is dropped when it is zero. 10,188 / 1024 is 9.949
    // and shows as 9.9, 10,189 / 1024 is 9.950 and rounds up to 10. The unit is chosen before
    // rounding, so 1,048,575 stays in KB and reads "1024 KB".
    std::pair<std::uint64_t, std::string_view> const sizes[] = { { 0, "0 B" }, { 1023, "1023 B" }, { 1024, "1 KB" }, { 1536, "1.5 KB" },
        { 10'188, "9.9 KB" }, { 10'189, "10 KB" }, { 1'048'575, "1024 KB" }, { 5'242'880, "5 MB" }, { 1'500'000, "1.4 MB" } };
    for (auto [n, label] : sizes)
        EXPECT_EQ(attachments::size_label(n), label) << n;

    // The result is exactly 28 characters: 18 from the start, the ellipsis and 9 from the end,
    // which keeps the extension readable. A text of just 28 is left alone, and so is any text when
    // the limit is as small as 4.
    EXPECT_EQ(attachments::middle_ellipsis("quarterly-financial-report-final.pdf", 28), "quarterly-financia\u2026final.pdf");
    EXPECT_EQ(attachments::middle_ellipsis("exactly-twenty-eight-chars.t", 28), "exactly-twenty-eight-chars.t");
    EXPECT_EQ(attachments::middle_ellipsis("a long name that is cut", 4), "a long name that is cut");

    theme::Theme t;
    EXPECT_EQ(attachments::kind_icon("application/pdf", "x", t).first, icons::Icon::FileText);
    // The name can decide as well as the mime, and in upper case too.
    EXPECT_EQ(attachments::kind_icon("text/plain", "REPORT.PDF", t).first, icons::Icon::FileText);
    EXPECT_EQ(attachments::kind_icon("image/webp", "x.webp", t).first, icons::Icon::Images);
    EXPECT_EQ(attachments::kind_icon("text/plain", "main.cpp", t).first, icons::Icon::FileCode);
    EXPECT_EQ(attachments::kind_icon("text/plain", "notes.txt", t).first, icons::Icon::FileText);
    // Notes and PDFs share an icon, so the second value of the pair has to tell them apart.
    EXPECT_NE(attachments::kind_icon("text/plain", "notes.txt", t).second, attachments::kind_icon("application/pdf", "x", t).second);
}

TEST(ComposerCommand, OnlyCommandsTheServerOffersAndClear)
{
    RootFixture f;
    auto& r = f.r();
    qvx_api::CommandInfo review;
    review.name = "/review";
    r.model.suggest.commands = { review };
    struct Case {
        std::string text;
        bool attached;
        std::optional<std::pair<std::string, std::string>> found;
    };
    using P = std::pair<std::string, std::string>;
    // The text is trimmed before and after, and the name comes back without its slash. "/clear" is
    // found although the offered list holds only "/review", but not while a file is attached.
    // Names are matched with regard to case, so "/Review" is an ordinary prompt.
    Case const cases[] = {
        { "/review  the parser  ", false, P { "review", "the parser" } },
        { "  /review", false, P { "review", "" } },
        { "/clear", false, P { "clear", "" } },
        { "/clear", true, std::nullopt },
        { "/unknown thing", false, std::nullopt },
        { "/", false, std::nullopt },
        { "review", false, std::nullopt },
        { "/Review", false, std::nullopt },
    };
    for (auto const& c : cases) {
        r.model.composer.text = c.text;
        // The composer is shared by all cases, so an attachment of an earlier one must be cleared.
        r.model.composer.attachments.clear();
        if (c.attached)
            r.model.composer.attachments.push_back({ {}, "/tmp/a.txt", { "text/plain", "a.txt", "file:///tmp/a.txt" } });
        EXPECT_EQ(r.composer_command(), c.found) << c.text;
    }
}

namespace {

// A session of `count` messages in the double's storage, alternating prompt and reply.
std::string long_session(std::size_t count)
{
    // Ids are padded to five digits, from msg_00000 to msg_01999 for 2,000 messages, so they also
    // sort in order. Even numbers are prompts, odd ones replies. The doubled backslashes put the
    // two characters \n into the JSON, which its parser turns into line breaks.
    std::string storage;
    for (std::size_t i = 0; i < count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "msg_%05zu", i);
        bool user = i % 2 == 0;
        if (i)
            storage += ",";
        storage += R"({"info":{"id":")" + std::string(id) + R"(","sessionID":"ses_1","role":")" + (user ? "user" : "assistant")
            + R"(","time":{"created":1}},"parts":[{"id":"prt_)" + std::string(id) + R"(","messageID":")" + id
            + R"(","sessionID":"ses_1","type":"text","text":")" + (user ? "Question " : "Answer with `code`, line one\\n\\nline two ")
            + std::to_string(i) + R"("}]})";
    }
    // The routes answer the other requests with fixed bodies. The messages have no route here and
    // come from the storage.
    return R"({"routes": [{"method": "GET", "path": "/session", "body": [{"id":"ses_1","title":"Long","directory":"/tmp","time":{"created":1,"updated":2}}]},
        {"method": "GET", "path": "/permission", "body": []}, {"method": "GET", "path": "/question", "body": []},
        {"method": "GET", "path": "/session/ses_1/todo", "body": []}], "storage": [)"
        + storage + "]}";
}

}

TEST(TranscriptLoading, PagesOfHistoryKeepTheFirstVisibleRowInPlace)
{
    // Declared before the fixture and so destroyed after it: the root's client has its engine for
    // as long as the root lives.
    Double d(long_session(2000));
    ASSERT_TRUE(d.client);
    RootFixture f({}, "/tmp");
    f.r().client = *d.client;
    f.with([](Root& r, ui::Window& w, RootCx& cx) {
        active_session(r, "ses_1");
        (void)r.run(model::Command::SelectSession { "ses_1" }, w, cx);
    });
    ASSERT_TRUE(await(f, "TranscriptLoaded"));
    ASSERT_EQ(f.r().model.transcript.size(), 200u);
    EXPECT_TRUE(f.r().has_earlier);
    f.h.draw();
    auto& t = views::state(f.r()).transcript;
    // Drawn at the bottom at first: the top of the history is out of view and nothing more loads.
    EXPECT_TRUE(t.stick_to_bottom);
    f.h.run_until_parked();
    EXPECT_FALSE(f.r().earlier_loading);

    // The message counts expected after each load, not the limits asked for: the second request
    // asks for 3,200 and gets the 2,000 there are.
    std::vector<std::size_t> pages { 800, 2000 };
    for (auto expected : pages) {
        // The user scrolls to the top, then 7 px down into the first message.
        auto first_id = f.r().model.transcript.front().id;
        // The pointer is moved and a frame drawn first, so that the scrolling reaches the list
        // under it.
        ui::Point over_list { 640, 300 };
        f.h.mouse_move(over_list);
        f.h.draw();
        // Far more than the list's height, so it stops at the top whatever the rows measure; the 7
        // px down then make an offset that a jump to an item's start would lose.
        f.h.scroll(over_list, { 0, 1e6f });
        f.h.scroll(over_list, { 0, -7 });
        f.h.draw();
        EXPECT_FALSE(t.stick_to_bottom);
        f.h.run_until_parked(); // the top item drawn asks for the next page
        EXPECT_TRUE(f.r().earlier_loading);
        ASSERT_TRUE(await(f, "TranscriptLoaded"));
        ASSERT_EQ(f.r().model.transcript.size(), expected);
        f.h.draw();
        // Earlier messages are put in front, so the same message now has a higher index: 600 after
        // the first load, 1,200 after the second. The id and the offset of 7 px together prove
        // that the view did not move.
        auto top = t.list.logical_scroll_top();
        ASSERT_LT(top.item, f.r().model.transcript.size());
        EXPECT_EQ(f.r().model.transcript[top.item].id, first_id) << "page of " << expected;
        EXPECT_EQ(top.offset_in_item, 7) << "page of " << expected;
        EXPECT_FALSE(t.stick_to_bottom);
        f.h.run_until_parked();
    }
    EXPECT_FALSE(f.r().has_earlier);
    EXPECT_FALSE(f.r().earlier_loading);
    // Asked for 200, then 800, then 3,200, which the 2,000 stored messages do not fill.
    std::vector<std::string> limits;
    for (auto const& req : d.requests()) {
        auto const& o = req.as_object();
        if (o.at("path").as_string() == "/session/ses_1/message")
            limits.push_back(base::json::write(o.at("query")));
    }
    // Exactly three requests: neither the drawing at the bottom nor the frames after the last page
    // may ask again.
    ASSERT_EQ(limits.size(), 3u);
    EXPECT_NE(limits[0].find("\"limit\":\"200\""), std::string::npos) << limits[0];
    EXPECT_NE(limits[1].find("\"limit\":\"800\""), std::string::npos) << limits[1];
    EXPECT_NE(limits[2].find("\"limit\":\"3200\""), std::string::npos) << limits[2];
}
