// The conversation through the root: a user message's rows and a reply drawn, the gaps between
// items, files read and classified into attachments, the chips' labels, slash commands told from
// prompts, the store's answer used only for the load in flight, a history of 2,000 messages paged
// in from the engine double while the first visible row stays where it was, and a page that could
// not be asked for.

#include <app/conversation/attach.hpp>
#include <app/conversation/message.hpp>
#include <app/model/testing.hpp>

#include <app/core/threads.hpp>
#include <app/frame/state.hpp>
#include <app/model/testing.hpp>
#include <app/shell/testing.hpp>
#include <app/shell/window_testing.hpp>
#include <app/widgets/select.hpp>
#include <app/widgets/text_field.hpp>

#include <api/double_test_support.hpp>
#include <api/message_list.hpp>
#include <api/store.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/session.hpp>

#include <base/base64.hpp>

#include <tests/support/desktop.hpp>
#include <tests/support/json.hpp>
#include <tests/support/messages.hpp>
#include <tests/support/temp_dir.hpp>

#include <ui/window.hpp>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using core_testing::await;
using core_testing::RootFixture;
using qvx_api::testing::Double;
namespace fs = std::filesystem;

// Builds a message whose part ids follow from its own id and each part's position, so part_ids
// comes out as long as parts. "m1" with three parts gets m1-p0, m1-p1 and m1-p2. Tests that need
// chosen part ids, such as the reload that keeps them, fill in model::Message directly instead.
model::Message message(std::string id, std::string role, std::vector<model::Part> parts)
{
    // The arguments are moved into m here, so the loop below reads m.parts and m.id; the
    // parameters no longer hold their values. The id list starts empty and the creation time is 0.
    model::Message m { std::move(id), std::move(role), std::move(parts), {}, 0 };
    for (std::size_t i = 0; i < m.parts.size(); ++i)
        m.part_ids.push_back(m.id + "-p" + std::to_string(i));
    return m;
}

model::FilePart file(std::string name)
{
    model::FilePart f;
    f.mime = "text/plain";
    f.filename = std::move(name);
    // The name was moved into the part a line earlier, so the URL is put together from f.filename
    // and not from the parameter. It is joined without percent-encoding, which suits the plain
    // names used here.
    f.url = "file:///tmp/" + f.filename;
    return f;
}

// Every selectable text painted in the last frame: (id, text).
std::vector<std::pair<std::string, std::string>> painted(std::string_view prefix)
{
    // Matches by prefix, so callers end theirs with a dash: "user-m1-" takes user-m1-0 but would
    // not take the rows of a message called m10. The pairs are copies in the order of the painted
    // list, and a prefix that was not drawn gives an empty vector. The list is filled by painting,
    // so a draw has to come first.
    std::vector<std::pair<std::string, std::string>> out;
    for (auto const& p : select_::state().painted)
        if (p.id.starts_with(prefix))
            out.emplace_back(p.id, p.text);
    return out;
}

// Writes a session row and the active id straight into the model, without dispatching a command.
// Tests that want the session's transcript loaded dispatch SelectSession or call a load themselves
// afterwards. Each call appends a row and does not look for one with the same id.
void active_session(Root& r, std::string id)
{
    model::SessionRow row;
    // The id is copied into the row here because its last use, at the end of the function, moves
    // it away.
    row.id = id;
    row.title = "A session";
    model::Testing::sessions(r.model()).push_back(row);
    model::Testing::active_session_id(r.model()) = std::move(id);
}

}

// The number at the end of a row's id is the part's index among all the message's parts, files
// included, although files get no text row. In m1 the parts are text, file, text, so the rows are
// numbered 0 and 2, not 0 and 1.
TEST(UserTextRows, OneRowPerPartThatIsNotAFileNumberedOverAllParts)
{
    RootFixture f;
    f.set([](Root& r) {
        active_session(r, "ses_1");
        auto& t = model::Testing::transcript(r.model());
        t.push_back(message(
            "m1", "user", { model::TextPart { "first" }, file("a.txt"), model::TextPart { "two\nlines" } }));
        t.push_back(message("m2", "user", { file("only.txt") }));
        // Two edge cases in one message: an empty text still gets its row, and a reasoning part
        // shows its first line only, so "why\nnot" is painted as "Thinking: why".
        t.push_back(
            message("m3", "user", { model::TextPart { "" }, model::ReasoningPart { {}, {}, "why\nnot" } }));
        // Ten files take the indices 0 to 9, which puts the text at 10. The expected id user-m4-10
        // shows that the files were counted and that an index of two digits is written whole.
        std::vector<model::Part> eleven;
        for (int i = 0; i < 10; ++i)
            eleven.push_back(file("f" + std::to_string(i) + ".txt"));
        eleven.push_back(model::TextPart { "eleventh" });
        t.push_back(message("m4", "user", eleven));
    });
    // The rows checked below are recorded while painting, so without this draw the lists would not
    // hold the transcript set above.
    f.h.draw();

    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(painted("user-m1-"), (Rows { { "user-m1-0", "first" }, { "user-m1-2", "two\nlines" } }));
    EXPECT_EQ(painted("user-m2-"), Rows {});
    EXPECT_EQ(painted("user-m3-"), (Rows { { "user-m3-0", "" }, { "user-m3-1", "Thinking: why" } }));
    EXPECT_EQ(painted("user-m4-"), (Rows { { "user-m4-10", "eleventh" } }));
}

// The prompt's actions under the pointer: fork is a drawn icon (no font here has its glyph, U+2442),
// rewind its arrow.
TEST(PromptActions, ForkIsAnIconNotAGlyphNoFontHas)
{
    RootFixture f;
    f.set([](Root& r) {
        active_session(r, "ses_1");
        model::Testing::transcript(r.model()).push_back(
            message("m1", "user", { model::TextPart { "fix it" } }));
    });
    f.h.draw();
    std::optional<ui::Bounds> fork;
    // An element's id may be the bare name or a path that ends with it. Asking for the slash
    // before the name keeps a longer id that merely ends with the same letters from matching.
    for (auto const& e : f.h.window().elements())
        if (e.id == "fork-message-m1" || e.id.ends_with("/fork-message-m1"))
            fork = e.bounds;
    ASSERT_TRUE(fork);
    // Four pixels in from the corner puts the pointer inside the element. The actions appear under
    // the pointer, so the frame has to be drawn again before its texts are read.
    f.h.mouse_move({ fork->left() + 4, fork->top() + 4 });
    f.h.draw();
    // The missing fork glyph alone proves little, since a frame without any actions would lack it
    // too. Finding the rewind arrow in the same frame shows that the actions really were painted.
    bool fork_glyph = false, rewind_drawn = false;
    for (auto const& t : f.h.window().scene_text()) {
        fork_glyph = fork_glyph || t.text.find("\u2442") != std::string::npos;
        rewind_drawn = rewind_drawn || t.text == "\u21b6";
    }
    EXPECT_FALSE(fork_glyph);
    EXPECT_TRUE(rewind_drawn) << "the actions were painted";
}

// The gap depends on an item's place and on the roles of its neighbours: 30 above the first item,
// 19 between two replies in a row, 22.5 where prompt and reply meet.
TEST(TranscriptItem, GapsAboveEachItem)
{
    std::vector<model::Message> t { message("a", "user", {}), message("b", "assistant", {}),
        message("c", "assistant", {}), message("d", "user", {}) };
    struct Case {
        std::size_t index;
        float gap;
    };
    // Index 4 is one past the last message, the place of the tail item, and it gets 22.5 as well.
    // Index 2 is the one reply that follows another reply, hence its 19.
    Case const cases[] = { { 0, 30 }, { 1, 22.5f }, { 2, 19 }, { 3, 22.5f }, { 4, 22.5f } };
    for (auto const& c : cases)
        EXPECT_EQ(transcript::item_gap(t, c.index), c.gap) << c.index;
    // In an empty transcript index 0 is both the first item and the one past the end; the first
    // item's gap of 30 wins.
    EXPECT_EQ(transcript::item_gap({}, 0), 30);
}

// The next limit is four times the number of messages shown, with a floor and a ceiling: fewer
// than 200 count as 200, and from 2,000 on the limit is the largest value the type holds.
TEST(LoadEarlier, EachPageAsksForFourTimesWhatIsShown)
{
    struct Case {
        std::size_t shown;
        std::uint64_t limit;
    };
    // 0, 150 and 200 all give 4 × 200 = 800, and 900 gives 3,600. 1,999 is the last count that is
    // still multiplied, to 7,996; one message more already asks without a practical bound.
    Case const cases[] = { { 0, 800 }, { 150, 800 }, { 200, 800 }, { 900, 3600 }, { 1999, 7996 },
        { 2000, std::numeric_limits<std::uint64_t>::max() },
        { 5000, std::numeric_limits<std::uint64_t>::max() } };
    for (auto const& c : cases)
        EXPECT_EQ(transcript::next_limit(c.shown), c.limit) << c.shown;
}

// No thread to load the older page on: "Loading earlier messages…" does not stay. A thread is
// refused for real, in a child process whose address space has no room left for a thread's stack.
TEST(LoadEarlier, ALoadThatCannotStartShowsNothingComing)
{
    // The default attributes tell how large a stack a new thread gets in this process. The room
    // left in the child is derived from that figure, so it holds for whatever default the system
    // is set to.
    pthread_attr_t attributes;
    std::size_t stack = 0;
    ASSERT_EQ(pthread_getattr_default_np(&attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    // The child leaves a quarter of a stack free for its ordinary allocations. With stacks under 4
    // MiB that quarter would be less than 1 MiB, so the test is skipped there.
    if (stack < (std::size_t(4) << 20))
        GTEST_SKIP() << "threads' stacks are too small here to be refused this way";
    // The address space limit applies to a whole process, so it is set in a child, and the tests
    // that follow in the parent keep their memory. The child reports through its exit code: 0 for
    // the expected result, 1 for a page still shown as loading, 2 and 3 when the conditions could
    // not be set up.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RootFixture f;
        f.set([](Root& r) { r.set_client(qvx_api::Client("http://127.0.0.1:9", "token")); });
        f.with([](Root& r, ui::Window&, RootCx&) {
            active_session(r, "ses_1");
            // One message on screen, with older ones said to exist and no load running, is the
            // state from which a page can be asked for. Were it staged as loading already, the
            // final check could not tell what the refused start did.
            model::Testing::transcript(r.model())
                = { model::Message { "msg_1", "user", { model::TextPart { "hi" } }, { "p" }, 0 } };
            r.transcript.stage_paging(true, false);
        });
        // The address space in use now, with less room left than a thread's stack needs.
        auto leave_no_room = [stack] {
            // The VmSize line gives the size in kB after a label of seven characters. stoul skips
            // the blanks in front of the number and stops at the unit behind it. used_kb stays 0
            // if no such line is found, which ends the child with 3.
            std::ifstream proc("/proc/self/status");
            std::string line;
            std::size_t used_kb = 0;
            while (std::getline(proc, line))
                if (line.starts_with("VmSize:"))
                    used_kb = std::stoul(line.substr(7));
            // The shift turns kB into bytes. With stacks of 8 MiB this leaves 2 MiB: enough for
            // small allocations, too little for another stack. Only the soft limit is lowered; the
            // hard one stays unlimited so that the second call below can set a new soft limit,
            // higher if need be.
            rlimit limit { (used_kb << 10) + stack / 4, RLIM_INFINITY };
            if (used_kb == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(3);
        };
        // The setup's jobs end first: a stack a finished thread leaves is kept for the next thread,
        // which then starts without asking for room.
        (void)core_testing::settle(f);
        // From here on every allocation in the child counts against the limit, so the fixture, the
        // client and the staged messages all have to exist before this call.
        leave_no_room();
        // Threads that never end take every kept stack; the first one refused shows none is left.
        int spawned = 0;
        // The loop ends at the first start that is refused, which spawn_detached reports as false.
        // The cap of 64 keeps the child from running on for ever on a system where the limit has
        // no effect on threads.
        while (spawn_detached([] { ::pause(); }))
            if (++spawned == 64)
                ::_exit(2); // threads still start: nothing can be shown
        // The refused start gave memory back; measured again, the load's own thread finds no room either.
        leave_no_room();
        // load_earlier runs to its end before the exit code is worked out, so earlier_loading is
        // read right after the refused start, with no message handled in between. _exit then ends
        // the process without destructors, which the paused threads would otherwise live through.
        f.with([&](Root& r, ui::Window&, RootCx& cx) { r.transcript.load_earlier(r, cx); });
        ::_exit(f.r().transcript.earlier_loading() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this is asserted before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: still shown as loading; 2, 3: no thread could be refused";
}

// A real picture of exactly `size` bytes, as gdk-pixbuf writes it ("png" or "jpeg"), a text chunk
// taking up the rest; or its natural size.
std::string picture(char const* type, std::size_t size = 0)
{
    // Four by four pixels, RGB without alpha, 8 bits a sample: a picture small enough that nearly
    // all of a large file made from it is padding.
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
    gdk_pixbuf_fill(p, 0x336699ff);
    // For a PNG the text goes into an uncompressed tEXt chunk, so one more character makes the
    // file exactly one byte longer. The JPEG branch ignores the padding and gives the same picture
    // whatever is asked for.
    auto save = [&](std::size_t pad) {
        gchar* buffer = nullptr;
        gsize n = 0;
        std::string text(pad, 'x');
        bool png = std::string_view(type) == "png";
        EXPECT_TRUE(png
                ? gdk_pixbuf_save_to_buffer(p, &buffer, &n, type, nullptr, "tEXt::pad", text.c_str(), nullptr)
                : gdk_pixbuf_save_to_buffer(p, &buffer, &n, type, nullptr, nullptr));
        // A picture holds zero bytes, so the string is made from the pointer and the length; from
        // the pointer alone it would stop at the first zero. The buffer belongs to the caller and
        // is released once copied.
        std::string out(buffer, n);
        g_free(buffer);
        return out;
    };
    // The first save measures what the file takes besides its padding. If it came to 1,100 bytes
    // and 5,242,880 were wanted, the second save would pad with 1,000 + 5,242,880 - 1,100 =
    // 5,242,780 characters and land on the size exactly. The size asked for must not be below that
    // of the file without padding, since the subtraction is unsigned.
    auto out = save(1000);
    if (size)
        out = save(1000 + size - out.size());
    g_object_unref(p);
    return out;
}

// Runs one file of each sort through read and then sent. What is accepted must have the expected
// type and travel as a data URL if it is a picture, or as a file URL otherwise; what is refused
// must say so in the expected words.
TEST(Attach, FilesAreClassifiedAndRefusedInTheirOwnWords)
{
    test_support::TempDir dir;
    auto at = [&](std::string name) { return (dir.path() / name).native(); };
    test_support::write_file(at("notes.txt"), "hello\n");
    test_support::write_file(at("PHOTO.JPG"), picture("jpeg"));
    test_support::write_file(at("Report.PDF"), "%PDF-1.4");
    // A name that is only a dot and letters has no extension, so this file is judged by its
    // content and counts as text, unlike Report.PDF above it.
    test_support::write_file(at(".pdf"), "just text");
    // One byte over 5 × 1,024 × 1,024 = 5,242,880. Together with edge.png, which has exactly that
    // size, it pins the limit as inclusive.
    test_support::write_file(at("big.png"), std::string(5'242'881, 'x'));
    test_support::write_file(at("edge.png"), picture("png", 5'242'880));
    // The first 16 bytes of a PNG are its signature and the start of its header chunk, so the file
    // still begins like a picture. The filler after them cannot be decoded, and it is the decoder
    // that refuses it.
    test_support::write_file(at("cut.png"), picture("png").substr(0, 16) + std::string(64, 'x'));
    // Larger than the limit for pictures and with no PDF content at all, yet accepted as a PDF:
    // the size limit does not apply to it, and the extension decides its type.
    test_support::write_file(at("big.pdf"), std::string(6'000'000, 'x'));
    // The length is passed because the text has a zero byte in the middle; without it the string
    // would end after "ab" and the file would be plain text.
    test_support::write_file(at("zero.bin"), std::string("ab\0cd", 5));
    // The zero byte sits at offset 8,192, the first one behind the window that is looked at, so
    // the file still counts as text. In zero.bin the same byte lies inside the window and has the
    // file refused.
    test_support::write_file(at("late-zero.log"), std::string(8'192, 'a') + std::string(1, '\0'));
    // The window of 8,192 bytes ends inside "é".
    test_support::write_file(at("cut.txt"), std::string(8'191, 'a') + "\xc3\xa9");
    // An empty file without an extension is an empty text. The same empty content under a
    // picture's name, a.png below, is refused because there is nothing to decode.
    test_support::write_file(at("empty"), "");
    test_support::write_file(at("a.png"), "");
    test_support::write_file(at("b.png"), picture("png"));
    fs::create_directories(dir.path() / "folder");

    // An expected error that ends with ": " is only the start of the message: the rest comes from
    // the decoder, so the loop checks that something follows it and not what. Other errors are
    // compared whole.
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
        // A picture the chip could not show is refused with the decoder's words.
        { "a.png", "", "a.png cannot be shown: " },
        { "cut.png", "", "cut.png cannot be shown: " },
        { "b.png", "image/png", "" },
        { "folder", "", "folder is not a file" },
        { "missing.txt", "", "cannot read missing.txt: No such file or directory" },
    };
    for (auto const& c : cases) {
        auto got = attachments::read(at(c.name));
        if (c.mime.empty()) {
            ASSERT_FALSE(got) << c.name;
            if (c.error.ends_with(": ")) {
                EXPECT_TRUE(got.error().text().starts_with(c.error)) << got.error().text();
                EXPECT_GT(got.error().text().size(), c.error.size()) << got.error().text();
            } else {
                EXPECT_EQ(got.error().text(), c.error);
            }
            continue;
        }
        // Nothing may read from got before this assertion holds, since a refused file has no
        // value; the refusals have left the loop by now.
        ASSERT_TRUE(got) << c.name << ": " << got.error().text();
        EXPECT_EQ(got->file.mime, c.mime) << c.name;
        EXPECT_EQ(got->file.filename, c.name);
        EXPECT_EQ(got->path, at(c.name));
        auto travels = attachments::sent(*got);
        ASSERT_TRUE(travels) << c.name << ": " << travels.error().text();
        // Pictures and other files part here. A picture's look carries no path, while a text or a
        // PDF keeps its path there and is sent by its location. The plain comparison of the file
        // URL works because these names need no percent-encoding.
        if (c.mime.starts_with("image/")) {
            EXPECT_TRUE(travels->url.starts_with("data:" + c.mime + ";base64,")) << c.name;
            EXPECT_FALSE(got->look.path);
        } else {
            EXPECT_EQ(travels->url, "file://" + at(c.name)) << c.name;
            EXPECT_EQ(got->look.path, fs::path(at(c.name)));
        }
    }
    // A picture travels whole, as a data URL made from its file when it is sent.
    auto file = test_support::read_file(at("PHOTO.JPG"));
    EXPECT_EQ(attachments::sent(*attachments::read(at("PHOTO.JPG")))->url,
        "data:image/jpeg;base64,"
            + base::base64::encode(std::vector<std::uint8_t>(file.begin(), file.end())));
}

// The small functions behind an attachment, each at its edges. The base64 lines cover a last group
// of one, two and three bytes, then a full group followed by one byte.
TEST(Attach, PiecesOfTheFilePart)
{
    auto b64 = [](std::string_view s) {
        std::vector<std::uint8_t> bytes(s.begin(), s.end());
        return base::base64::encode(bytes);
    };
    EXPECT_EQ(b64(""), "");
    EXPECT_EQ(b64("f"), "Zg==");
    EXPECT_EQ(b64("fo"), "Zm8=");
    EXPECT_EQ(b64("foo"), "Zm9v");
    EXPECT_EQ(b64("foob"), "Zm9vYg==");
    // The escapes work on UTF-8 bytes, so "é" becomes the two escapes %C3%A9. The "#" has to be
    // escaped too, as it would otherwise start the URL's fragment; the slashes stay as they are.
    EXPECT_EQ(attachments::file_url("/tmp/a b/é#1.txt"), "file:///tmp/a%20b/%C3%A9%231.txt");
    // A file URL needs an absolute path. A relative one gives no URL rather than one that points
    // somewhere else.
    EXPECT_EQ(attachments::file_url("relative.txt"), std::nullopt);
    EXPECT_EQ(attachments::extension_of("a.tar.gz"), "gz");
    EXPECT_EQ(attachments::extension_of(".png"), std::nullopt);
    EXPECT_EQ(attachments::extension_of("noext"), std::nullopt);
    EXPECT_EQ(attachments::name_of("/tmp/x/notes.md"), "notes.md");
    // The root has no last component, so the path itself is returned and the name is not empty.
    EXPECT_EQ(attachments::name_of("/"), "/");
}

// What a chip says of a file: the label of its kind, its size, its shortened name and its icon.
// These are pure functions of their arguments, so no window is needed.
TEST(Chips, KindSizeAndShortenedName)
{
    struct Kind {
        std::string_view mime, name, label;
    };
    // With text/plain the extension can give the label, as in JSON for data.json, though
    // notes.markdown stays "Text". A name without an extension falls back to the subtype, cut down
    // to its telling piece: svg+xml gives SVG, x-sh gives SH and vnd.ms-excel gives VND. A type
    // with no slash or nothing after it gives "File".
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

    // One decimal is kept and a zero decimal dropped: 10,188 / 1,024 = 9.949 gives 9.9 KB, while
    // 10,189 gives 9.9502, which rounds to 10 KB. The unit is chosen before rounding, so 1,048,575
    // bytes, one short of a megabyte, read 1024 KB and not 1 MB.
    std::pair<std::uint64_t, std::string_view> const sizes[]
        = { { 0, "0 B" }, { 1023, "1023 B" }, { 1024, "1 KB" }, { 1536, "1.5 KB" }, { 10'188, "9.9 KB" },
              { 10'189, "10 KB" }, { 1'048'575, "1024 KB" }, { 5'242'880, "5 MB" }, { 1'500'000, "1.4 MB" } };
    for (auto [n, label] : sizes)
        EXPECT_EQ(attachments::size_label(n), label) << n;

    // The name has 36 characters and 28 may stay. One goes to the ellipsis, and the other 27 are
    // split into 18 from the front and 9 from the end, which keeps the extension in sight.
    EXPECT_EQ(attachments::middle_ellipsis("quarterly-financial-report-final.pdf", 28),
        "quarterly-financia\u2026final.pdf");
    // Exactly 28 characters fit the limit, so nothing is cut.
    EXPECT_EQ(
        attachments::middle_ellipsis("exactly-twenty-eight-chars.t", 28), "exactly-twenty-eight-chars.t");
    // With a limit as small as 4 the name comes back whole, longer than the limit, so a caller
    // cannot count on the result being at most that long.
    EXPECT_EQ(attachments::middle_ellipsis("a long name that is cut", 4), "a long name that is cut");

    theme::Theme t;
    EXPECT_EQ(attachments::kind_icon("application/pdf", "x", t).first, icons::Icon::FileText);
    // The extension counts here as well, whatever its case. The icon alone does not show it,
    // because notes.txt gets FileText too; what tells a PDF from a text is the second value of the
    // pair, compared at the end.
    EXPECT_EQ(attachments::kind_icon("text/plain", "REPORT.PDF", t).first, icons::Icon::FileText);
    EXPECT_EQ(attachments::kind_icon("image/webp", "x.webp", t).first, icons::Icon::Images);
    EXPECT_EQ(attachments::kind_icon("text/plain", "main.cpp", t).first, icons::Icon::FileCode);
    EXPECT_EQ(attachments::kind_icon("text/plain", "notes.txt", t).first, icons::Icon::FileText);
    EXPECT_NE(attachments::kind_icon("text/plain", "notes.txt", t).second,
        attachments::kind_icon("application/pdf", "x", t).second);
}

// Composer::command reads the text and the attachments from the model and answers with the
// command's name and its arguments, or nothing when the text is to go out as a prompt.
TEST(ComposerCommand, OnlyCommandsTheServerOffersAndClear)
{
    RootFixture f;
    qvx_api::CommandInfo review;
    // The server's list has the name with its slash, while the command found below is named
    // without it.
    review.name = "/review";
    f.set([&](Root& r) { model::Testing::suggest(r.model()).commands = { review }; });
    struct Case {
        std::string text;
        bool attached;
        std::optional<std::pair<std::string, std::string>> found;
    };
    using P = std::pair<std::string, std::string>;
    // Blanks around the command and its arguments are dropped, so "/review  the parser  " gives
    // "the parser". The command clear is found without being in the server's list, but not while a
    // file is attached. Names are compared with their case, and a lone slash or a word without one
    // is no command.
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
        // All cases share one fixture, so the attachments are emptied each time; otherwise a file
        // added for one case would still be there in the next.
        f.set([&](Root& r) {
            model::Testing::composer(r.model()).text = c.text;
            model::Testing::composer(r.model()).attachments.clear();
            if (c.attached)
                model::Testing::composer(r.model()).attachments.push_back(
                    { {}, "/tmp/a.txt", { "text/plain", "a.txt", "file:///tmp/a.txt" } });
        });
        EXPECT_EQ(conversation::Composer::command(f.r().model()), c.found) << c.text;
    }
}

namespace {

// A session of `count` messages in the double's storage, alternating prompt and reply.
std::string long_session(std::size_t count)
{
    std::string storage;
    // The ids are padded to five digits, so their order as text is the order of the messages:
    // msg_00000 comes first and, for a count of 2,000, msg_01999 last. Even positions are prompts
    // and odd ones replies.
    for (std::size_t i = 0; i < count; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "msg_%05zu", i);
        bool user = i % 2 == 0;
        if (i)
            storage += ",";
        // The doubled backslashes of the reply's text leave \n escapes in the JSON, which turn
        // into line breaks when it is parsed. A raw line break inside a JSON string would make the
        // scenario invalid.
        storage += R"({"info":{"id":")" + std::string(id) + R"(","sessionID":"ses_1","role":")"
            + (user ? "user" : "assistant") + R"(","time":{"created":1}},"parts":[{"id":"prt_)"
            + std::string(id) + R"(","messageID":")" + id + R"(","sessionID":"ses_1","type":"text","text":")"
            + (user ? "Question " : "Answer with `code`, line one\\n\\nline two ") + std::to_string(i)
            + R"("}]})";
    }
    // No route is given for the session's messages: they come from "storage", where the double can
    // apply the limit a request carries. A fixed route would give the same list to each request,
    // and paging could not be seen.
    return R"({"routes": [{"method": "GET", "path": "/session", "body": [{"id":"ses_1","title":"Long","directory":"/tmp","time":{"created":1,"updated":2}}]},
        {"method": "GET", "path": "/permission", "body": []}, {"method": "GET", "path": "/question", "body": []},
        {"method": "GET", "path": "/session/ses_1/todo", "body": []}], "storage": [)"
        + storage + "]}";
}

}

// A reload that turns a reply's two texts into two tool calls, with the same ids and count: the
// calls are grouped into one run of steps.
// What a view model keeps of its transcript beyond what its snapshot says: each message's id,
// role and time, and its parts' ids.
std::string outline(model::ViewModel const& vm)
{
    // One line of plain text for each message, so that two view models are compared with a single
    // check and a difference can be read in the failure. to_string writes the creation time with
    // six decimals, hence "1000.000000" in the expected text.
    std::string out;
    for (auto const& m : vm.transcript()) {
        out += m.id + " " + m.role + " " + std::to_string(m.created) + ":";
        for (auto const& id : m.part_ids)
            out += " " + id;
        out += "\n";
    }
    return out;
}

// The session shown first from the engine's store is the one its answer then shows: the same
// messages, parts and infos, whether the SDK's records read them (a prompt and a reply whole) or
// refuse them (a reply's info without its model, a text that comes as a delta alone, a kind
// they do not know).
TEST(TranscriptLoading, TheStoreShowsASessionAsTheEngineDoes)
{
    // Whole numbers are spelled both ways on purpose, 2000.0 beside 1000 and 20.0 beside 10, to
    // show that the spelling does not reach what is shown. The part p4 has no text, p5 is of an
    // unknown kind and the info of m3 lacks its model, which covers the three refusals named
    // above.
    Double engine(R"({"storage": [
        {"info": {"id": "m1", "sessionID": "s1", "role": "user", "time": {"created": 1000}, "agent": "build",
                  "model": {"providerID": "acme", "modelID": "acme-large"}},
         "parts": [{"id": "p1", "sessionID": "s1", "messageID": "m1", "type": "text", "text": "Fix the parser"}]},
        {"info": {"id": "m2", "sessionID": "s1", "role": "assistant", "time": {"created": 2000.0, "completed": 2500},
                  "parentID": "m1", "modelID": "acme-large", "providerID": "acme", "mode": "build", "agent": "build",
                  "path": {"cwd": "/p", "root": "/p"}, "cost": 2.0,
                  "tokens": {"input": 10, "output": 20.0, "reasoning": 0, "cache": {"read": 1, "write": 0}}},
         "parts": [
            {"id": "p2", "sessionID": "s1", "messageID": "m2", "type": "reasoning", "text": "hm",
             "time": {"start": 2001, "end": 2002.0}},
            {"id": "p3", "sessionID": "s1", "messageID": "m2", "type": "tool", "callID": "c", "tool": "bash",
             "state": {"status": "error", "input": {"n": 2.0}, "error": "broke", "metadata": {"exit": 2.0},
                       "time": {"start": 2003, "end": 2004}}},
            {"id": "p4", "sessionID": "s1", "messageID": "m2", "type": "text"},
            {"id": "p5", "sessionID": "s1", "messageID": "m2", "type": "hologram"}]},
        {"info": {"id": "m3", "sessionID": "s1", "role": "assistant", "time": {"created": 3000}, "cost": 0.5},
         "parts": [{"id": "p6", "sessionID": "s1", "messageID": "m3", "type": "text", "text": "Done"}]}]})");
    ASSERT_TRUE(engine.client);
    // The folder is looked up under the double's own home, so the list read from disk and the one
    // asked for over the network both come from the storage written above.
    auto storage = qvx_api::store::engine_dir(engine.home(), "XDG_DATA_HOME", { ".local", "share" });
    ASSERT_TRUE(storage);
    auto local = qvx_api::store::local_messages(*storage / "storage", "s1", std::nullopt);
    ASSERT_TRUE(local);
    auto const& sdk = engine.client->sdk();
    // block_on waits for the answer on this thread, so the test needs no window and no message
    // loop.
    auto remote = qvx_api::read_messages(velquin::api::block_on(
        sdk, sdk.client.session().messages("s1", velquin::types::SessionMessagesQuery {})));
    ASSERT_TRUE(remote) << remote.error().text();
    // Both lists have to read each info alike: the first two as the SDK's records, the third kept
    // as unknown JSON. Were one of them stricter, a session would change when the engine's answer
    // replaced the store's.
    for (auto const* list : { &local->messages, &*remote }) {
        ASSERT_EQ(list->size(), 3u);
        EXPECT_TRUE(std::holds_alternative<velquin::types::UserMessage>(list->at(0).info));
        EXPECT_TRUE(std::holds_alternative<velquin::types::AssistantMessage>(list->at(1).info));
        EXPECT_TRUE(std::holds_alternative<base::json::Unknown>(list->at(2).info));
    }

    // set_transcript names no session, so the session is made known and active before the list is
    // handed over. Each list gets a new view model, so neither result can hold anything of the
    // other.
    auto shown = [](qvx_api::MessageList const& list) {
        auto vm = model::ViewModel::from_stored({});
        qvx_api::Session session;
        session.id = "s1";
        vm.set_sessions({ session });
        vm.switch_session("s1");
        vm.set_transcript(list);
        return vm;
    };
    auto from_store = shown(local->messages);
    auto from_engine = shown(*remote);
    EXPECT_EQ(outline(from_store), outline(from_engine));
    // Two view models that agree could still both be wrong or empty, so the outline is also held
    // against a written text. The snapshots below are checked in the same two ways.
    EXPECT_EQ(outline(from_store),
        "m1 user 1000.000000: p1\nm2 assistant 2000.000000: p2 p3 p4 p5\n"
        "m3 assistant 3000.000000: p6\n");
    EXPECT_EQ(base::json::write(from_store.snapshot()), base::json::write(from_engine.snapshot()));
    // The text that never came is shown as an empty one, and the unknown part is kept as "other"
    // with its kind, so the parts keep their number and order. The snapshot leaves out a tool's
    // output, which is why the call is looked at separately below.
    EXPECT_EQ(base::json::write(from_store.snapshot().at("transcript")),
        R"([{"id":"m1","role":"user","parts":[{"type":"text","text":"Fix the parser"}]},)"
        R"({"id":"m2","role":"assistant","parts":[{"type":"reasoning","text":"hm"},)"
        R"({"type":"tool","tool":"bash","status":"error","title":""},)"
        R"({"type":"text","text":""},{"type":"other","kind":"hologram"}]},)"
        R"({"id":"m3","role":"assistant","parts":[{"type":"text","text":"Done"}]}])");
    // The error of a failed call is stored as its output. The numbers sent as 2.0 are written back
    // as 2 in its input and its metadata, from either source.
    for (auto const* vm : { &from_store, &from_engine }) {
        auto const* call = vm->transcript().at(1).parts.at(1).as<model::ToolPart>();
        ASSERT_TRUE(call);
        EXPECT_EQ(call->output, "broke");
        EXPECT_EQ(base::json::write(call->input), R"({"n":2})");
        EXPECT_EQ(base::json::write(call->metadata), R"({"exit":2})");
    }

    auto const& infos = from_store.message_infos().at("s1");
    EXPECT_EQ(infos, from_engine.message_infos().at("s1"));
    // The three entries below are read by index, so the count is asserted first.
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].model, (qvx_api::ModelRef { "acme", "acme-large" }));
    EXPECT_EQ(infos[1].cost, 2.0);
    EXPECT_EQ(infos[1].tokens, (qvx_api::Tokens { 10, 20, 0, { 1, 0 } }));
    // The info the records refuse is read by the application's own record, as a streamed one is.
    EXPECT_EQ(infos[2].role, "assistant");
    EXPECT_EQ(infos[2].cost, 0.5);
}

// The third field of TranscriptLoaded marks the store's answer and the fourth says that older
// messages are left. The test sends such answers by hand, in orders that a real load could
// produce.
TEST(TranscriptLoading, TheStoresAnswerIsUsedOnlyForTheLoadInFlight)
{
    RootFixture f;
    // The session is made active without a load, so no store answer is awaited and the first
    // message below must leave the transcript empty.
    f.set([](Root& r) { model::Testing::active_session_id(r.model()) = "ses_1"; });
    auto messages
        = test_support::messages(R"([{"info":{"id":"msg_1","sessionID":"ses_1","role":"user"},"parts":[]}])");
    f.handle(Msg::TranscriptLoaded { "ses_1", messages, true, false });
    EXPECT_TRUE(f.r().model().transcript().empty());
    // With the session marked as waiting, the engine's answer clears the mark even though it
    // brings no messages.
    f.set([](Root& r) { r.transcript.stage_load("ses_1"); });
    f.handle(Msg::TranscriptLoaded { "ses_1", std::nullopt, false, false });
    EXPECT_EQ(f.r().transcript.loading_session(), std::nullopt);
    // The engine answered first: a late local answer changes nothing.
    f.handle(Msg::TranscriptLoaded { "ses_1", messages, true, true });
    // The late answer claimed that older messages exist, so a false here shows that its flags were
    // dropped along with its messages.
    EXPECT_FALSE(f.r().transcript.has_earlier());
}

// Ids and counts stay the same across this reload and only the kinds of the parts change. A list
// that compared ids alone would keep its old groups.
TEST(TranscriptLoading, AReloadThatChangesPartKindsGroupsAgain)
{
    RootFixture f;
    auto reply = [](model::Part a, model::Part b) {
        return model::Message { "msg_2", "assistant", { std::move(a), std::move(b) }, { "p1", "p2" }, 0 };
    };
    model::ToolPart read;
    read.tool = "read";
    read.status = "completed";
    model::Message prompt { "msg_1", "user", { model::TextPart { "look" } }, { "p0" }, 0 };
    f.with([&](Root& r, ui::Window&, RootCx&) {
        active_session(r, "ses_1");
        model::Testing::transcript(r.model())
            = { prompt, reply(model::TextPart { "one" }, model::TextPart { "two" }) };
    });
    f.h.draw();
    // A reference to the view's state, not a copy: the checks after the second draw read the new
    // groups through it.
    auto const& t = f.set([](Root & r) -> auto& { return views::state(r).transcript; });
    ASSERT_EQ(t.turn_groups.size(), 2u);
    EXPECT_EQ(t.turn_groups[1].size(), 2u) << "two texts, two items";
    // The transcript is replaced behind the model's back, so the window and the view are told by
    // hand that they have to draw again.
    f.with([&](Root& r, ui::Window& w, RootCx& cx) {
        model::Testing::transcript(r.model()) = { prompt, reply(read, read) };
        w.refresh();
        cx.notify();
    });
    f.h.draw();
    ASSERT_EQ(t.turn_groups.size(), 2u);
    // Asserted rather than expected, because the next line reads the first group and needs it to
    // exist.
    ASSERT_EQ(t.turn_groups[1].size(), 1u) << "two calls, one run of steps";
    EXPECT_TRUE(std::holds_alternative<model::StepRun>(t.turn_groups[1][0]));
}

// Goes through a long history page by page and checks three things at each step: that reaching the
// top asks for the next page, that the right number of messages arrives, and that what the user
// was reading does not move.
TEST(TranscriptLoading, PagesOfHistoryKeepTheFirstVisibleRowInPlace)
{
    Double d(long_session(2000));
    ASSERT_TRUE(d.client);
    RootFixture f({}, "/tmp");
    f.set([&](Root& r) { r.set_client(*d.client); });
    f.with([](Root& r, ui::Window& w, RootCx& cx) {
        // The helper only puts the row in place; it is the command that starts the load awaited
        // below. The first answer brings the 200 messages of a first page.
        active_session(r, "ses_1");
        (void)r.dispatch(model::Command::SelectSession { "ses_1" }, Feedback::silent(), w, cx);
    });
    ASSERT_TRUE(await(f, "TranscriptLoaded"));
    ASSERT_EQ(f.r().model().transcript().size(), 200u);
    EXPECT_TRUE(f.r().transcript.has_earlier());
    f.h.draw();
    auto& t = f.set([](Root & r) -> auto& { return views::state(r).transcript; });
    // Drawn at the bottom at first: the top of the history is out of view and nothing more loads.
    EXPECT_TRUE(t.stick_to_bottom);
    // Lets all work that is ready run. A page wrongly asked for by the first frame would show as
    // loading right after.
    f.h.run_until_parked();
    EXPECT_FALSE(f.r().transcript.earlier_loading());

    // The totals after each page. The first asks for 4 × 200 = 800 and gets them; the second asks
    // for 4 × 800 = 3,200 and gets the 2,000 there are, which is how the end of the history is
    // known.
    std::vector<std::size_t> pages { 800, 2000 };
    for (auto expected : pages) {
        // The user scrolls to the top, then 7 px down into the first message.
        auto first_id = f.r().model().transcript().front().id;
        // The pointer is moved over the list and a frame drawn before scrolling, so that the wheel
        // reaches an element laid out under it.
        ui::Point over_list { 640, 300 };
        f.h.mouse_move(over_list);
        f.h.draw();
        // A distance far beyond the list's height stops at the top. The 7 pixels back down then
        // give an offset that a list simply reset to its top or to the start of a row would not
        // have.
        f.h.scroll(over_list, { 0, 1e6f });
        f.h.scroll(over_list, { 0, -7 });
        f.h.draw();
        EXPECT_FALSE(t.stick_to_bottom);
        f.h.run_until_parked(); // the top item drawn asks for the next page
        EXPECT_TRUE(f.r().transcript.earlier_loading());
        // The answer puts older messages in front, so the row that was first gets a new index. On
        // the first page that is 800 - 200 = 600, on the second 2,000 - 800 = 1,200, and the list
        // has to move its scroll position by as much.
        ASSERT_TRUE(await(f, "TranscriptLoaded"));
        ASSERT_EQ(f.r().model().transcript().size(), expected);
        f.h.draw();
        // The position is a row and an offset within it. The row serves as a message index here
        // because these short messages take one row each. Comparing the id found there with the
        // one noted before the load makes the check independent of the new index.
        auto top = t.list.logical_scroll_top();
        ASSERT_LT(top.item, f.r().model().transcript().size());
        EXPECT_EQ(model::Testing::transcript(f.r().model())[top.item].id, first_id) << "page of " << expected;
        EXPECT_EQ(top.offset_in_item, 7) << "page of " << expected;
        EXPECT_FALSE(t.stick_to_bottom);
        // With the page in, the top of the list is out of view again. Whatever this frame would
        // still ask for is sent now and would appear as an extra request in the count at the end.
        f.h.run_until_parked();
    }
    EXPECT_FALSE(f.r().transcript.has_earlier());
    EXPECT_FALSE(f.r().transcript.earlier_loading());
    // Asked for 200, then 800, then 3,200, which the 2,000 stored messages do not fill.
    std::vector<std::string> limits;
    for (auto const& req : d.requests()) {
        auto const& o = req.as_object();
        if (o.at("path").as_string() == "/session/ses_1/message")
            limits.push_back(base::json::write(o.at("query")));
    }
    // Exactly three requests also means that drawing the top row more than once did not ask for
    // the same page twice.
    ASSERT_EQ(limits.size(), 3u);
    EXPECT_NE(limits[0].find("\"limit\":\"200\""), std::string::npos) << limits[0];
    EXPECT_NE(limits[1].find("\"limit\":\"800\""), std::string::npos) << limits[1];
    EXPECT_NE(limits[2].find("\"limit\":\"3200\""), std::string::npos) << limits[2];
}

// The split view shows the whole of its session: it asks for every message, not a first page.
TEST(TranscriptLoading, TheSplitViewLoadsEveryMessageOfItsSession)
{
    // 300 messages are more than the 200 of a first page, so a load with the usual limit would
    // come back visibly short.
    Double d(long_session(300));
    ASSERT_TRUE(d.client);
    RootFixture f({}, "/tmp");
    f.set([&](Root& r) {
        r.set_client(*d.client);
        // The helper makes ses_1 active, and the next line hands that place to ses_0. That leaves
        // ses_1 with its row, shown only as the split's other side.
        active_session(r, "ses_1");
        model::Testing::active_session_id(r.model()) = "ses_0";
        model::Testing::split(r.model()).session_ids = { "ses_0", "ses_1" };
        model::Testing::split(r.model()).side_id = "ses_1";
        r.transcript.refresh_split(r);
    });
    ASSERT_TRUE(await(f, "Transcript"));
    EXPECT_EQ(f.r().model().split().transcript.size(), 300u);
    for (auto const& req : d.requests()) {
        auto const& o = req.as_object();
        if (o.at("path").as_string() == "/session/ses_1/message") {
            EXPECT_EQ(base::json::write(o.at("query")).find("limit"), std::string::npos)
                << base::json::write(o);
        }
    }
}

namespace {

using test_support::json;

// An engine with one session to make; with `one_session`, it refuses to make another.
std::string composer_scenario(bool one_session = false)
{
    std::string s
        = R"({"id":"ses_1","title":"New session","directory":"/tmp","time":{"created":1,"updated":2}})";
    // The first request for a new session is answered by a route that serves once. With this route
    // behind it, the second request meets the refusal; without it, the first route goes on
    // answering.
    std::string refused = one_session
        ? R"({"method": "POST", "path": "/session", "status": 500, "body": {"name":"UnknownError"}},)"
        : "";
    // The fixed routes answer whatever the query says: a file search gets both paths for any word.
    // Tests about searching therefore look at the requests the double received.
    return R"({"routes": [
        {"method": "POST", "path": "/session", "once": )"
        + std::string(one_session ? "true" : "false") + R"(, "body": )" + s + R"(},
        )"
        + refused + R"(
        {"method": "GET", "path": "/session", "body": [)"
        + s + R"(]},
        {"method": "GET", "path": "/session/ses_1/message", "body": [{"info":{"id":"msg_1","sessionID":"ses_1","role":"user"},
            "parts":[{"id":"prt_1","messageID":"msg_1","sessionID":"ses_1","type":"text","text":"Fix it"}]},
            {"info":{"id":"msg_2","sessionID":"ses_1","role":"assistant"},
            "parts":[{"id":"prt_2","messageID":"msg_2","sessionID":"ses_1","type":"text","text":"Done."}]}]},
        {"method": "POST", "path": "/session/ses_1/prompt_async", "status": 204, "raw": ""},
        {"method": "POST", "path": "/session/ses_1/command", "body": true},
        {"method": "POST", "path": "/session/ses_1/fork", "body": {"id":"ses_2","title":"Fork","directory":"/tmp","time":{"created":3,"updated":3}}},
        {"method": "PATCH", "path": "/session/ses_2", "body": {"id":"ses_2","title":"New session, forked","directory":"/tmp","time":{"created":3,"updated":4}}},
        {"method": "GET", "path": "/find/file", "body": ["src/parser.cpp", "src/parts.cpp"]},
        {"method": "GET", "path": "/permission", "body": []},
        {"method": "GET", "path": "/question", "body": []}
    ]})";
}

// Dispatches a command and publishes the change in the same turn, then gives back the command's
// own answer as JSON text. An ok means that the command was accepted; work it started on a thread
// reports later through a message, which tests await.
std::string run(RootFixture& f, model::Command c)
{
    auto value = f.with([&](Root& r, ui::Window& w, RootCx& cx) {
        auto out = r.dispatch(std::move(c), Feedback::silent(), w, cx);
        r.publish(w, cx);
        return out;
    });
    return base::json::write(value);
}

// The bodies the double received on this path (with this method), oldest first.
std::vector<std::string> bodies_to(Double const& d, std::string_view path, std::string_view method = {})
{
    // The path is compared whole, so "/session" does not take in "/session/ses_1/fork". Without a
    // method every request to the path counts, which lets callers use the size of the result as a
    // number of requests.
    std::vector<std::string> out;
    for (auto const& r : d.requests()) {
        auto const& o = r.as_object();
        if (o.at("path").as_string() == path && (method.empty() || o.at("method").as_string() == method))
            out.emplace_back(o.at("body").as_string());
    }
    return out;
}

// Makes ses_1 through the engine, as a user would, and waits until it is active with its two
// messages loaded. A failed assertion leaves this helper alone and not the test that called it.
// With a one-session engine this uses up the session it grants.
void started_session(RootFixture& f, Double& d)
{
    f.set([&](Root& r) {
        r.set_client(*d.client);
        model::Testing::projects(r.model()) = { model::Project { "/tmp" } };
        model::Testing::active_project(r.model()) = "/tmp";
    });
    ASSERT_EQ(run(f, model::Command::NewSession {}), R"({"ok":true})");
    ASSERT_TRUE(await(f, "SessionMade"));
    ASSERT_TRUE(await(f, "TranscriptLoaded"));
    ASSERT_EQ(f.r().model().active_session_id(), "ses_1");
}

}

// One composer is sent through its four ways in turn: a prompt with a file, a command the server
// offers, an unknown command that goes as a prompt, and a command accepted from the suggestions.
TEST(Composer, SendCarriesTheFilesAndALeadingCommandTheServerOffersRunsOnIt)
{
    Double d(composer_scenario());
    ASSERT_TRUE(d.client);
    RootFixture f({}, "/tmp");
    started_session(f, d);
    test_support::TempDir dir;
    auto notes = test_support::write_file(dir.path() / "notes.txt", "two\nlines\n");

    // The file is read in the background, so the command's ok comes before the attachment is
    // there; the Attached message marks its arrival.
    ASSERT_EQ(run(f, model::Command::AttachFile { notes.native() }), R"({"ok":true})");
    ASSERT_TRUE(await(f, "Attached"));
    ASSERT_EQ(f.r().model().composer().attachments.size(), 1u);
    ASSERT_EQ(run(f, model::Command::SetComposer { "Read this" }), R"({"ok":true})");
    ASSERT_EQ(run(f, model::Command::Send {}), R"({"ok":true})");
    // The composer is emptied as soon as the send is accepted. The request itself leaves on
    // another thread, so the test polls the double for it.
    EXPECT_TRUE(f.r().model().composer().attachments.empty());
    ASSERT_TRUE(test_support::until([&] { return bodies_to(d, "/session/ses_1/prompt_async").size() == 1; }));
    auto prompt = json(bodies_to(d, "/session/ses_1/prompt_async")[0]);
    EXPECT_EQ(base::json::write(prompt.as_object().at("parts")),
        R"([{"type":"text","text":"Read this"},{"type":"file","mime":"text/plain","filename":"notes.txt","url":"file://)"
            + notes.native() + R"("}])");

    // "/review" is the server's: it runs as its command; "/nothing" is not, so it is a prompt.
    qvx_api::CommandInfo review;
    review.name = "/review";
    f.set([&](Root& r) { model::Testing::suggest(r.model()).commands = { review }; });
    ASSERT_EQ(run(f, model::Command::SetComposer { "/review  the parser " }), R"({"ok":true})");
    ASSERT_EQ(run(f, model::Command::Send {}), R"({"ok":true})");
    EXPECT_EQ(f.r().model().composer().text, "");
    ASSERT_TRUE(test_support::until([&] { return bodies_to(d, "/session/ses_1/command").size() == 1; }));
    auto command = json(bodies_to(d, "/session/ses_1/command")[0]);
    EXPECT_EQ(command.as_object().at("command"), "review");
    EXPECT_EQ(command.as_object().at("arguments"), "the parser");
    ASSERT_EQ(run(f, model::Command::SetComposer { "/nothing here" }), R"({"ok":true})");
    ASSERT_EQ(run(f, model::Command::Send {}), R"({"ok":true})");
    // The count of prompts goes from one to two, which shows that the command in between did not
    // also go out as a prompt.
    ASSERT_TRUE(test_support::until([&] { return bodies_to(d, "/session/ses_1/prompt_async").size() == 2; }));
    EXPECT_NE(bodies_to(d, "/session/ses_1/prompt_async")[1].find("/nothing here"), std::string::npos);
    // Blanks are a valid text for the composer, so setting them succeeds; it is sending them that
    // is refused, at once and without a request.
    EXPECT_EQ(run(f, model::Command::SetComposer { "   " }), R"({"ok":true})");
    EXPECT_EQ(run(f, model::Command::Send {}), R"({"ok":false,"error":"composer is empty"})");

    // A command taken from the suggestions runs as the same text sent would.
    ASSERT_EQ(run(f, model::Command::SetComposer { "/rev" }), R"({"ok":true})");
    ASSERT_FALSE(f.r().model().composer().suggestions.empty());
    EXPECT_EQ(f.r().model().composer().suggestions[0].value, "/review");
    // Accepting the suggestion both completes "/rev" and runs it, which is why the text is empty
    // right after and no Send follows.
    ASSERT_EQ(run(f, model::Command::AcceptSuggestion {}), R"({"ok":true})");
    EXPECT_EQ(f.r().model().composer().text, "");
    EXPECT_TRUE(f.r().model().composer().suggestions.empty());
    ASSERT_TRUE(test_support::until([&] { return bodies_to(d, "/session/ses_1/command").size() == 2; }));
    EXPECT_EQ(json(bodies_to(d, "/session/ses_1/command")[1]).as_object().at("command"), "review");
}

// The engine gives out one session, and the setup has taken it. The session that "/clear" asks for
// is refused, and the user must be left in the old session with the text back in the field.
TEST(Composer, AClearThatStartsNoSessionGivesItsTextBackAndSaysWhy)
{
    Double d(composer_scenario(true));
    ASSERT_TRUE(d.client);
    RootFixture f({}, "/tmp");
    started_session(f, d);
    ASSERT_EQ(run(f, model::Command::SetComposer { "/clear" }), R"({"ok":true})");
    ASSERT_EQ(run(f, model::Command::Send {}), R"({"ok":true})");
    EXPECT_EQ(f.r().model().composer().text, "") << "taken while the session starts";
    std::optional<base::ErrorKind> kind;
    ASSERT_TRUE(await(
        f, "StartFailed", [&](Msg const& m) { kind = std::get<Msg::StartFailed>(m.kind).error.kind(); }));
    EXPECT_EQ(kind, base::ErrorKind::refused) << "the engine's answer, not a text's";
    // One request from the setup and one from "/clear": the refusal is not tried again.
    EXPECT_EQ(bodies_to(d, "/session", "POST").size(), 2u);
    EXPECT_EQ(f.r().model().active_session_id(), "ses_1");
    EXPECT_EQ(f.r().model().composer().text, "/clear");
    ASSERT_TRUE(f.r().toast);
    EXPECT_TRUE(f.r().toast->starts_with("Could not start a session: ")) << *f.r().toast;
}

// A command the engine refuses is told by its name alone (the cause goes to the log), and what
// reaches the toast is still the refusal.
TEST(Composer, ACommandTheEngineRefusesIsToldByNameAndKeepsItsKind)
{
    auto scenario = composer_scenario();
    std::string const ran = R"({"method": "POST", "path": "/session/ses_1/command", "body": true})";
    auto at = scenario.find(ran);
    // The replacement relies on the route's text being spelled exactly as in the scenario. If the
    // two drift apart the test stops here, as replacing at npos would throw.
    ASSERT_NE(at, std::string::npos);
    scenario.replace(at, ran.size(),
        R"({"method": "POST", "path": "/session/ses_1/command", "status": 500, "body": {"data": {"message": "no reviewer"}}})");
    Double d(scenario);
    ASSERT_TRUE(d.client);
    RootFixture f({}, "/tmp");
    started_session(f, d);
    qvx_api::CommandInfo review;
    review.name = "/review";
    f.set([&](Root& r) { model::Testing::suggest(r.model()).commands = { review }; });
    ASSERT_EQ(run(f, model::Command::SetComposer { "/review the parser" }), R"({"ok":true})");
    ASSERT_EQ(run(f, model::Command::Send {}), R"({"ok":true})");
    std::optional<base::ErrorKind> kind;
    ASSERT_TRUE(await(
        f, "CommandFailed", [&](Msg const& m) { kind = std::get<Msg::CommandFailed>(m.kind).error.kind(); }));
    EXPECT_EQ(kind, base::ErrorKind::refused);
    // Compared whole, so the engine's "no reviewer" must not appear in it.
    EXPECT_EQ(f.r().toast, "/review failed");
}

// Two edits follow each other with no time for a search in between. The first is overtaken by the
// second, so the word "pa" must never reach the engine.
TEST(Composer, OnlyTheLatestEditSearchesFiles)
{
    Double d(composer_scenario());
    ASSERT_TRUE(d.client);
    RootFixture f({}, "/tmp");
    started_session(f, d);
    ASSERT_EQ(run(f, model::Command::SetComposer { "look at @pa" }), R"({"ok":true})");
    ASSERT_EQ(run(f, model::Command::SetComposer { "look at @par" }), R"({"ok":true})");
    ASSERT_TRUE(await(f, "FileSuggestions"));
    // Waiting for the first answer is not enough, because a search for the older word could still
    // be on its way. Once all work has ended, the requests are complete and can be counted.
    core_testing::settle(f);
    std::vector<std::string> queries;
    for (auto const& r : d.requests())
        if (r.as_object().at("path").as_string() == "/find/file")
            queries.push_back(std::string(r.as_object().at("query").as_object().at("query").as_string()));
    EXPECT_EQ(queries, std::vector<std::string> { "par" });
    ASSERT_FALSE(f.r().model().composer().suggestions.empty());
    EXPECT_EQ(f.r().model().composer().suggestions[0].label, "src/parser.cpp");
}

// Up and down move the highlight round the suggestions the field shows, from either end to the other.
TEST(Composer, ArrowKeysMoveTheHighlightRoundTheSuggestions)
{
    core_testing::WindowFixture v;
    v.with([](Root& r, ui::Window&, RootCx&) {
        qvx_api::CommandInfo review, release;
        review.name = "review";
        release.name = "release";
        r.model().set_commands({ review, release });
    });
    v.run(model::Command::SetComposer { "/re" });
    v.run(model::Command::FocusComposer {});
    // The wrap is worked out for two entries, so the test stops if "/re" matched any other number.
    ASSERT_EQ(v.r().model().composer().suggestions.size(), 2u);
    struct Step {
        char const* key;
        std::size_t selected;
    };
    // The highlight starts at 0. Down goes to 1 and, past the end, back to 0; up goes from 0 round
    // to 1 and then to 0 again, so both ends are crossed once.
    for (auto [key, selected] :
        { Step { "down", 1 }, Step { "down", 0 }, Step { "up", 1 }, Step { "up", 0 } }) {
        v.key(key);
        EXPECT_EQ(v.r().model().suggest().selected, selected) << key;
    }
}

// The field edits the model's text itself, so what is typed is the model's at once, with no
// frame between; a text the model is given otherwise is the field's too, its caret at the end and
// its undo history gone.
TEST(Composer, TheFieldEditsTheModelsOneCopyOfTheText)
{
    core_testing::WindowFixture v;
    v.run(model::Command::FocusComposer {});
    auto const& field
        = [&]() -> text_field::TextField const& { return v.r().composer.field()->read(v.h.app()); };
    // The addresses are compared, not the contents: field and model have to share one string,
    // which two equal copies would not show.
    EXPECT_EQ(&field().text(), &v.r().model().composer().text);
    v.h.type_text("hello");
    EXPECT_EQ(v.r().model().composer().text, "hello");
    // The caret is taken away from the end first, so that its place after the replacement, 8 for
    // "replaced", has to come from the replacement itself.
    v.key("home");
    EXPECT_EQ(field().caret(), 0u);

    v.run(model::Command::SetComposer { "replaced" });
    EXPECT_EQ(field().text(), "replaced");
    EXPECT_EQ(field().caret(), 8u);
    // Undo must not bring "hello" back: it was typed before the text was replaced from outside,
    // and that replacement clears the history.
    v.key("ctrl-z");
    EXPECT_EQ(v.r().model().composer().text, "replaced") << "nothing typed before it to undo";
    v.h.type_text("!");
    EXPECT_EQ(v.r().model().composer().text, "replaced!");

    // Another session shows its own draft, and the text typed comes back with no session again.
    v.key("home");
    // The draft belongs to the session, so switching swaps the text the field shows. The caret was
    // just put at the start; finding it at 9 after the return, the length of "replaced!", shows
    // that it is set to the end of a restored draft.
    v.with([](Root& r, ui::Window& w, RootCx& cx) {
        r.model().switch_session("ses_2");
        r.publish(w, cx);
    });
    EXPECT_EQ(field().text(), "");
    v.with([](Root& r, ui::Window& w, RootCx& cx) {
        r.model().switch_session(std::nullopt);
        r.publish(w, cx);
    });
    EXPECT_EQ(field().text(), "replaced!");
    EXPECT_EQ(field().caret(), 9u);
}

TEST(HistoryEdits, ForkFromALoadedMessageAsksNothingMoreAndRewindRefusesARunningTurn)
{
    Double d(composer_scenario());
    ASSERT_TRUE(d.client);
    RootFixture f({}, "/tmp");
    started_session(f, d);
    ASSERT_EQ(f.r().model().transcript().size(), 2u);
    // The number of message requests so far, the setup's included. Later checks compare with it,
    // so they do not depend on how many loads the setup needed.
    auto loads = bodies_to(d, "/session/ses_1/message").size();

    ASSERT_EQ(run(f, model::Command::ForkSession { "msg_2" }), R"({"ok":true})");
    ASSERT_TRUE(await(f, "Forked"));
    EXPECT_EQ(bodies_to(d, "/session/ses_1/message").size(), loads) << "the loaded transcript answered";
    EXPECT_EQ(json(bodies_to(d, "/session/ses_1/fork")[0]).as_object().at("messageID"), "msg_2");
    EXPECT_EQ(f.r().model().active_session_id(), "ses_2");
    EXPECT_EQ(bodies_to(d, "/session/ses_2", "PATCH").size(), 1u) << "renamed after its source";

    // An id the transcript does not hold is looked up on the engine, which does not know it either.
    ASSERT_EQ(run(f, model::Command::SelectSession { "ses_1" }), R"({"ok":true})");
    // Switching back loads the transcript again, possibly in more than one step, so the test lets
    // work settle until both messages are there. The rewind below has to look through a loaded
    // transcript.
    ASSERT_TRUE(test_support::until([&] {
        core_testing::settle(f);
        return f.r().model().transcript().size() == 2;
    }));
    loads = bodies_to(d, "/session/ses_1/message").size();
    // The command is accepted because whether the message exists is found out only by asking the
    // engine. The failure arrives later, with the Reverted message, and ends up in the toast.
    ASSERT_EQ(run(f, model::Command::Rewind { "msg_9" }), R"({"ok":true})");
    ASSERT_TRUE(await(f, "Reverted"));
    EXPECT_EQ(bodies_to(d, "/session/ses_1/message").size(), loads + 1);
    EXPECT_EQ(f.r().toast, "no such message in the active session: msg_9");

    // Marks ses_1 as running and every other row as not. The message asked for next is loaded, so
    // the refusal can only come from the running turn.
    f.set([](Root& r) {
        for (auto& row : model::Testing::sessions(r.model()))
            row.running = row.id == "ses_1";
    });
    EXPECT_EQ(run(f, model::Command::Rewind { "msg_1" }),
        R"({"ok":false,"error":"the session is still running; stop it first"})");
    // The one rewind that was accepted found no message, so there is nothing that could be undone.
    EXPECT_EQ(run(f, model::Command::UndoRewind {}), R"({"ok":false,"error":"nothing to undo"})");
}

TEST(Pickers, TheModelSearchPicksItsFirstMatchAndTheAgentPickerStartsOnTheAgent)
{
    RootFixture f({}, "/tmp");
    f.set([](Root& w) {
        active_session(w, "ses_1");
        model::Testing::settings(w.model()).models = { { "acme/acme-large", "Acme Large", "acme" },
            { "globex/globex-one", "Globex One", "globex" } };
        model::Testing::settings(w.model()).agents = { { "build", "" }, { "plan", "" } };
        model::Testing::chosen_agents(w.model())["ses_1"] = "plan";
        // A popover is opened beforehand so that the check for none, further down, shows that the
        // agent picker closed it.
        w.overlays().open_popover(Popover::mode_menu);
    });
    auto const& r = f.r();
    ASSERT_EQ(run(f, model::Command::OpenAgentPicker {}), R"({"ok":true})");
    // The session's agent is "plan", second in the list, so the highlight starts at 1; a picker
    // that ignored the choice would start at 0.
    EXPECT_EQ(r.composer.agent_highlight(), 1u);
    EXPECT_EQ(r.overlays().popover(), Popover::none);
    ASSERT_EQ(run(f, model::Command::OpenModelPicker {}), R"({"ok":true})");
    ASSERT_TRUE(r.composer.model_search());
    EXPECT_EQ(r.composer.model_search()->field.read(f.h.app()).placeholder, "Search models");
    f.with([](Root& root, ui::Window&, RootCx& cx) {
        auto field = root.composer.model_search()->field;
        // Typed in capitals while the model's name is not, so a match also shows that case is
        // ignored. The model wanted is second in the full list, so taking the first entry without
        // filtering would choose the wrong one.
        text_field::type_into_entity(field, "GLOBEX", cx.app());
    });
    // The typed text reaches the search through events that are handled here. The submit below has
    // to come after them, or it would act on the list before it was filtered.
    f.h.run_until_parked();
    f.with([](Root& root, ui::Window&, RootCx& cx) {
        auto field = root.composer.model_search()->field;
        // Sends the field's submit event directly, which leaves key handling and focus out of this
        // test.
        field.update(cx.app(), [](text_field::TextField& t, text_field::TextField::Cx& c) {
            c.emit(text_field::TextFieldEvent { text_field::TextFieldEvent::Submit { t.text() } });
        });
    });
    f.h.run_until_parked();
    EXPECT_FALSE(r.composer.model_search());
    // The choice is kept under the active session's id and holds the model's full id, not the name
    // shown in the list.
    EXPECT_EQ(r.model().chosen_models().at("ses_1"), "globex/globex-one");
}
