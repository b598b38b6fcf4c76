// Pictures through the window: a picture on the clipboard pasted into the focused composer becomes
// a chip and travels to the engine double as a file part; the attach dialog that cannot open says
// so; the pictures drawn are let go 20 s after their last frame, and SVG is never kept for them; six
// large photos attached are each drawn, at their chip's size, and the window then rests; thirty
// pasted photos keep what is drawn and their files, and are sent as data URLs made at sending.

#include <app/conversation/attach.hpp>
#include <app/frame/state.hpp>
#include <app/media/pasted.hpp>
#include <app/media/private_files.hpp>
#include <app/model/testing.hpp>
#include <app/shell/window_testing.hpp>

#include <api/double_test_support.hpp>

#include <base/base64.hpp>

#include <tests/support/desktop.hpp>
#include <tests/support/env_guard.hpp>
#include <tests/support/json.hpp>
#include <tests/support/proc.hpp>
#include <tests/support/temp_dir.hpp>

#include <ui/backend/headless.hpp>
#include <ui/media.hpp>
#include <ui/window.hpp>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using core_testing::await;
using model::Command;
using qvx_api::testing::Double;

// A 1 x 1 red PNG.
std::vector<std::uint8_t> const& dot_png()
{
    static auto const bytes = *model::data_url_bytes(
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/"
        "iZk9HQAAAABJRU5ErkJggg==");
    return bytes;
}

std::string const scenario = R"({"routes": [
    {"method": "POST", "path": "/session", "body": {"id":"ses_1","title":"New session","directory":"/tmp","time":{"created":1,"updated":2}}},
    {"method": "GET", "path": "/session", "body": [{"id":"ses_1","title":"New session","directory":"/tmp","time":{"created":1,"updated":2}}]},
    {"method": "GET", "path": "/session/ses_1/message", "body": []},
    {"method": "POST", "path": "/session/ses_1/prompt_async", "status": 204, "raw": ""},
    {"method": "GET", "path": "/permission", "body": []},
    {"method": "GET", "path": "/question", "body": []}
]})";

std::vector<std::string> prompts(Double const& d)
{
    std::vector<std::string> out;
    for (auto const& r : d.requests())
        if (r.as_object().at("path").as_string() == "/session/ses_1/prompt_async")
            out.emplace_back(r.as_object().at("body").as_string());
    return out;
}

struct Window : core_testing::WindowFixture {
    explicit Window(Double& d)
    {
        set([&](Root& r) {
            r.set_client(*d.client);
            model::Testing::projects(r.model()) = { model::Project { "/tmp" } };
            model::Testing::active_project(r.model()) = "/tmp";
        });
        run(Command::NewSession {});
        EXPECT_TRUE(await(*this, "SessionMade"));
        EXPECT_TRUE(await(*this, "TranscriptLoaded"));
        EXPECT_EQ(r().model().active_session_id(), "ses_1");
        frame();
    }
    bool composer_focused()
    {
        auto field = r().composer.focus_handle(h.app());
        return field && field->is_focused(h.window());
    }
};

TEST(Paste, APictureOnTheClipboardBecomesAChipAndIsSent)
{
    Double d(scenario);
    ASSERT_TRUE(d.client);
    Window w(d);
    w.run(Command::FocusComposer {});
    ASSERT_TRUE(w.composer_focused());
    auto before = media::pasted_count.load();
    w.h.set_clipboard({ std::nullopt, ui::ClipboardPicture { "png", dot_png() } });
    w.key("ctrl-v");
    ASSERT_TRUE(await(w, "Attached"));
    w.frame();
    ASSERT_EQ(w.r().model().composer().attachments.size(), 1u) << w.r().toast.value_or("");
    auto const& a = w.r().model().composer().attachments[0];
    auto name = "Pasted image " + std::to_string(before) + ".png";
    EXPECT_EQ(a.file.filename, name);
    EXPECT_EQ(a.file.mime, "image/png");
    EXPECT_TRUE(w.element("attachment-0").has_value());
    EXPECT_EQ(w.r().model().composer().text, "") << "no text was pasted";

    // The file sits in the run's private folder, readable by its owner alone.
    fs::path saved = a.path;
    EXPECT_EQ(saved.parent_path(), *media::pasted_folder());
    struct stat st { };
    ASSERT_EQ(::lstat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(saved.parent_path().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    w.run(Command::SetComposer { "What is this?" });
    w.run(Command::Send {});
    ASSERT_TRUE(test_support::until([&] { return prompts(d).size() == 1; }));
    auto parts = test_support::json(prompts(d)[0]).as_object().at("parts").as_array();
    ASSERT_EQ(parts.size(), 2u);
    auto const& file = parts[1].as_object();
    EXPECT_EQ(file.at("type"), "file");
    EXPECT_EQ(file.at("mime"), "image/png");
    EXPECT_EQ(file.at("filename").as_string(), name);
    EXPECT_EQ(file.at("url").as_string(), "data:image/png;base64," + base::base64::encode(dot_png()));
}

// A PNG of that many pixels stored without compression: several MB of a picture that decodes.
std::vector<std::uint8_t> plain_png(int side)
{
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
    gdk_pixbuf_fill(p, 0x336699ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p, &buffer, &size, "png", nullptr, "compression", "0", nullptr));
    std::vector<std::uint8_t> out(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(p);
    return out;
}

// A pasted picture the composer refuses is removed at once; one the decoder cannot read is refused
// with its words, as one past the size limit is, never attached as a grey chip.
TEST(Paste, ARefusedPictureIsRemovedAtOnceAndADamagedOneIsToldWhy)
{
    Double d(scenario);
    ASSERT_TRUE(d.client);
    Window w(d);
    w.run(Command::FocusComposer {});
    ASSERT_TRUE(w.composer_focused());
    // A PNG's signature and header, then what no decoder reads.
    auto damaged = dot_png();
    damaged.resize(16);
    damaged.insert(damaged.end(), 64, 'x');
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
        std::string says;
    };
    for (auto const& c : {
             Case { "past the size limit", plain_png(1300), " is larger than 5 MB" },
             Case { "cut short", damaged, " cannot be shown: " },
         }) {
        SCOPED_TRACE(c.what);
        auto number = media::pasted_count.load();
        w.h.set_clipboard({ std::nullopt, ui::ClipboardPicture { "png", c.bytes } });
        w.key("ctrl-v");
        ASSERT_TRUE(await(w, "Attached"));
        w.frame();
        auto name = "Pasted image " + std::to_string(number) + ".png";
        ASSERT_TRUE(w.r().toast.has_value());
        EXPECT_TRUE(w.r().toast->starts_with(name + c.says)) << *w.r().toast;
        EXPECT_TRUE(w.r().model().composer().attachments.empty());
        EXPECT_FALSE(fs::exists(*media::pasted_folder() / name));
    }
}

TEST(Paste, TextWinsAPictureNeedsTheComposerAndAFailureIsShown)
{
    Double d(scenario);
    ASSERT_TRUE(d.client);
    Window w(d);
    w.run(Command::FocusComposer {});
    // Text and a picture together: the text is pasted, nothing attached.
    w.h.set_clipboard({ std::string("hello"), ui::ClipboardPicture { "png", dot_png() } });
    w.key("ctrl-v");
    EXPECT_EQ(w.r().model().composer().text, "hello");

    // A picture that cannot be read is said so, and the counter moves on all the same.
    auto before = media::pasted_count.load();
    w.h.set_clipboard({ std::nullopt, ui::ClipboardPicture { "bmp", { 1, 2, 3 } } });
    w.key("ctrl-v");
    ASSERT_TRUE(w.r().toast.has_value());
    EXPECT_TRUE(w.r().toast->starts_with("cannot read the pasted picture: ")) << *w.r().toast;
    EXPECT_EQ(media::pasted_count.load(), before + 1);

    // Without the composer's focus a paste attaches nothing.
    w.with([](Root& r, ui::Window& win, RootCx&) { win.focus(r.focus_handle()); });
    w.frame();
    ASSERT_FALSE(w.composer_focused());
    w.h.set_clipboard({ std::nullopt, ui::ClipboardPicture { "png", dot_png() } });
    w.key("ctrl-v");
    core_testing::settle(w);
    EXPECT_TRUE(w.r().model().composer().attachments.empty());
    EXPECT_EQ(media::pasted_count.load(), before + 1);
}

TEST(AttachDialog, OneThatCannotOpenIsToldOneCancelledChangesNothing)
{
    Double d(scenario);
    ASSERT_TRUE(d.client);
    Window w(d);
    ui::PathPromptAnswer cancelled = ui::PromptCancelled {};
    w.h.platform().m_prompt_answers.push_back(std::move(cancelled));
    w.h.click(w.centre("attach"));
    w.frame();
    EXPECT_FALSE(w.r().toast.has_value());
    EXPECT_EQ(w.h.platform().m_prompts.size(), 1u);
    EXPECT_EQ(w.h.platform().m_prompts[0].prompt_label, "Attach");

    // None scripted: the headless desktop has no dialog.
    w.h.click(w.centre("attach"));
    w.frame();
    ASSERT_TRUE(w.r().toast.has_value());
    EXPECT_EQ(*w.r().toast, "No file dialog here: drop the file on the composer");
    EXPECT_TRUE(w.r().model().composer().attachments.empty());
}

TEST(PictureCache, APictureNoLongerDrawnGoesAfterTwentySecondsAndSvgIsNotKept)
{
    using namespace std::chrono_literals;
    Double d(scenario);
    ASSERT_TRUE(d.client);
    Window w(d);
    auto kept = [&] {
        return w.with([](Root& r, ui::Window&, RootCx&) { return views::state(r).pictures.size(); });
    };
    test_support::TempDir dir;
    auto png = dir.path() / "dot.png";
    test_support::write_file(png, std::string(dot_png().begin(), dot_png().end()));
    w.run(Command::AttachFile { png.native() });
    ASSERT_TRUE(await(w, "Attached"));
    w.frame();
    ASSERT_EQ(kept(), 1u) << "the chip draws its picture";

    // Drawn a moment ago: kept however many frames pass within 19 s.
    w.run(Command::RemoveAttachment { 0 });
    w.h.advance_clock(19s);
    w.frame();
    EXPECT_EQ(kept(), 1u);
    w.h.advance_clock(1s);
    w.frame();
    EXPECT_EQ(kept(), 0u) << "released at the first frame 20 s after its last use";

    // Still drawn: kept whatever the clock says.
    w.run(Command::AttachFile { png.native() });
    ASSERT_TRUE(await(w, "Attached"));
    w.frame();
    w.h.advance_clock(60s);
    w.frame();
    EXPECT_EQ(kept(), 1u);
    w.run(Command::RemoveAttachment { 0 });

    // An SVG is drawn by the picture layer itself, never kept here.
    auto svg = test_support::write_file(dir.path() / "mark.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4'/></svg>");
    w.h.advance_clock(60s);
    w.frame();
    ASSERT_EQ(kept(), 0u);
    w.run(Command::AttachFile { svg.native() });
    ASSERT_TRUE(await(w, "Attached"));
    w.frame();
    ASSERT_EQ(w.r().model().composer().attachments.size(), 1u);
    EXPECT_TRUE(w.element("attachment-0").has_value());
    EXPECT_EQ(kept(), 0u);
}

// A photo of one colour, as a camera's JPEG of that size.
void write_photo(fs::path const& path, int width, int height, std::uint32_t rgb)
{
    GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    ASSERT_NE(pixels, nullptr);
    gdk_pixbuf_fill(pixels, rgb << 8 | 0xff);
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(pixels, path.c_str(), "jpeg", &error, "quality", "90", nullptr);
    g_object_unref(pixels);
    ASSERT_TRUE(saved) << (error ? error->message : "");
}

long resident_kib()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Six 4000 x 3000 photos took 48 MB each decoded whole: more than the cache holds, so they pushed
// each other out, one chip stayed empty and the window drew about six frames a second, decoding.
TEST(PictureCache, SixLargePhotosAttachedAreEachDrawnAndTheWindowRests)
{
    Double d(scenario);
    ASSERT_TRUE(d.client);
    Window w(d);
    test_support::TempDir dir;
    std::uint32_t const colours[] = { 0xc83232, 0x32c832, 0x3232c8, 0xc8c832, 0xc832c8, 0x32c8c8 };
    for (std::size_t i = 0; i < 6; ++i)
        write_photo(dir.path() / ("photo-" + std::to_string(i) + ".jpg"), 4000, 3000, colours[i]);
    auto before = resident_kib();
    auto cached = ui::raster_cache_bytes().pictures;
    for (std::size_t i = 0; i < 6; ++i) {
        w.run(Command::AttachFile { (dir.path() / ("photo-" + std::to_string(i) + ".jpg")).native() });
        ASSERT_TRUE(await(w, "Attached"));
    }
    w.frame();
    ASSERT_EQ(w.r().model().composer().attachments.size(), 6u) << w.r().toast.value_or("");
    ASSERT_TRUE(w.h.settle_pictures());
    w.frame();

    // Every chip shows its photo.
    auto drawn = w.h.rasterize();
    auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
    for (std::size_t i = 0; i < 6; ++i) {
        auto id = "attachment-" + std::to_string(i);
        auto at = w.centre(id);
        auto* px = drawn->data() + int(at.y) * drawn->stride() + int(at.x) * 4; // BGRA
        int r = int(colours[i] >> 16), g = int(colours[i] >> 8 & 0xff), b = int(colours[i] & 0xff);
        EXPECT_TRUE(near(px[2], r) && near(px[1], g) && near(px[0], b))
            << id << " shows " << int(px[2]) << ", " << int(px[1]) << ", " << int(px[0]);
    }
    // Each decoded at its chip's size, a few tens of kilobytes; the process holds no photo whole.
    EXPECT_LT(ui::raster_cache_bytes().pictures - cached, std::size_t(1) << 20);
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer's quarantine and shadow decide what is resident there; the cache's bound stands.
    EXPECT_LT(resident_kib() - before, 64 * 1024) << "KiB more resident";
#endif

    // Nothing changes, so nothing is drawn.
    auto frames = w.h.window().frame_count();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        w.h.run_until_parked();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(w.h.window().frame_count(), frames) << "frames drawn while idle";
    EXPECT_EQ(ui::picture_decodes_under_way(), 0u);

    // Opened in the lightbox, a photo is decoded at the size it is shown there, inside the window.
    w.h.click(w.centre("attachment-2"));
    w.frame();
    ASSERT_TRUE(w.element("lightbox-image").has_value());
    ASSERT_TRUE(w.h.settle_pictures());
    w.frame();
    auto shown = w.element("lightbox-image")->bounds;
    auto big = w.h.rasterize();
    auto* px = big->data() + int(shown[1] + shown[3] / 2) * big->stride() + int(shown[0] + shown[2] / 2) * 4;
    EXPECT_TRUE(near(px[2], 0x32) && near(px[1], 0x32) && near(px[0], 0xc8))
        << "the lightbox shows " << int(px[2]) << ", " << int(px[1]) << ", " << int(px[0]);
    EXPECT_LE(ui::raster_cache_bytes().pictures - cached, std::size_t(shown[2] * shown[3] * 4) + (1 << 20));
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer's quarantine and shadow decide what is resident there; the cache's bound stands.
    EXPECT_LT(resident_kib() - before, 64 * 1024) << "KiB more resident";
#endif
}

}

namespace {

// A photo of noise, which a JPEG keeps large: about 1.6 MB at 2000 x 1500.
std::vector<std::uint8_t> noisy_photo(int width, int height)
{
    GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    auto* data = gdk_pixbuf_get_pixels(pixels);
    int stride = gdk_pixbuf_get_rowstride(pixels);
    std::uint32_t x = 12345;
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * 3; ++i) {
            x = x * 1103515245u + 12345u;
            data[y * stride + i]
                = static_cast<std::uint8_t>((x >> 16) & 0x3f) + static_cast<std::uint8_t>(i % 150);
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixels, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr));
    std::vector<std::uint8_t> out(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixels);
    return out;
}

// Thirty pasted photos of 1.5 MB each: each attachment held the 5 MB its file was read into, then
// its bytes, the data URL made for the prompt and a second copy for the picture layer, and resident
// memory grew 8.4 MB a paste, then 5.4 MB. Now the file is the picture: the chip is decoded from it
// at its size, and the data URL is made when the prompt is sent, the same as before.
TEST(PictureCache, ThirtyPastedPhotosKeepOnlyWhatIsDrawn)
{
    Double d(scenario);
    ASSERT_TRUE(d.client);
    Window w(d);
    w.run(Command::FocusComposer {});
    auto photo = noisy_photo(2000, 1500);
    ASSERT_GT(photo.size(), 1'000'000u);
    auto paste = [&] {
        w.h.set_clipboard({ std::nullopt, ui::ClipboardPicture { "jpeg", photo } });
        w.key("ctrl-v");
        ASSERT_TRUE(await(w, "Attached"));
        w.frame();
        ASSERT_TRUE(w.h.settle_pictures());
        w.frame();
    };
    // The first is not counted: the decoder's own start and the worker that decodes (its thread, its
    // heap) come with the first picture the window decodes, which its first frame no longer does.
    paste();
    auto before = resident_kib();
    for (int i = 0; i < 30; ++i)
        paste();
    ASSERT_EQ(w.r().model().composer().attachments.size(), 31u) << w.r().toast.value_or("");
    // One photo thirty times: the chips share its one raster.
    EXPECT_GE(ui::image_rasters_held(), 1u) << "the chips drawn";
    auto grown = resident_kib() - before;
    std::printf("30 pasted photos of %zu bytes: %ld KiB more resident\n", photo.size(), grown);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(grown, long(30 * photo.size() / 4 / 1024)) << "KiB more resident";
#endif

    w.run(Command::SetComposer { "Which is best?" });
    w.run(Command::Send {});
    ASSERT_TRUE(test_support::until([&] { return prompts(d).size() == 1; }));
    auto parts = test_support::json(prompts(d)[0]).as_object().at("parts").as_array();
    ASSERT_EQ(parts.size(), 32u);
    auto url = "data:image/jpeg;base64," + base::base64::encode(photo);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].as_object().at("mime"), "image/jpeg");
        EXPECT_TRUE(parts[i].as_object().at("url").as_string() == url) << "part " << i;
    }
}

// A picture whose file went before the prompt was sent: the prompt is refused with the reason and
// the composer keeps its text and the picture.
TEST(Paste, APictureWhoseFileWentIsNotSent)
{
    Double d(scenario);
    ASSERT_TRUE(d.client);
    Window w(d);
    w.run(Command::FocusComposer {});
    w.h.set_clipboard({ std::nullopt, ui::ClipboardPicture { "png", dot_png() } });
    w.key("ctrl-v");
    ASSERT_TRUE(await(w, "Attached"));
    ASSERT_EQ(w.r().model().composer().attachments.size(), 1u) << w.r().toast.value_or("");
    auto const path = w.r().model().composer().attachments[0].path;
    auto name = w.r().model().composer().attachments[0].file.filename;
    fs::remove(path);
    w.run(Command::SetComposer { "What is this?" });
    w.run(Command::Send {});
    ASSERT_TRUE(await(w, "PromptRefused"));
    w.frame();
    EXPECT_TRUE(prompts(d).empty());
    EXPECT_EQ(w.r().model().composer().text, "What is this?");
    ASSERT_EQ(w.r().model().composer().attachments.size(), 1u);
    EXPECT_EQ(w.r().model().composer().attachments[0].path, path);
    EXPECT_NE(w.r().toast.value_or("").find("cannot read " + name), std::string::npos)
        << w.r().toast.value_or("");
}

// A phone's 108-megapixel photo is attached and drawn in its chip and the lightbox, each decoded at
// its size; a photo cut short, which decoded grey below the cut, is refused as damaged.
TEST(Attach, ACameraSizedPhotoIsShownAndOneCutShortIsToldAsDamaged)
{
    Double d(scenario);
    ASSERT_TRUE(d.client);
    Window w(d);
    test_support::TempDir dir;
    write_photo(dir.path() / "phone.jpg", 12000, 9000, 0x3232c8);
    ASSERT_LT(fs::file_size(dir.path() / "phone.jpg"), 5'242'880u);
    auto before = resident_kib();
    w.run(Command::AttachFile { (dir.path() / "phone.jpg").native() });
    ASSERT_TRUE(await(w, "Attached"));
    w.frame();
    ASSERT_EQ(w.r().model().composer().attachments.size(), 1u) << w.r().toast.value_or("");
    EXPECT_EQ(w.r().model().composer().attachments[0].look.dimensions,
        (std::optional<std::pair<std::uint32_t, std::uint32_t>> { { 12000, 9000 } }));
    ASSERT_TRUE(w.h.settle_pictures());
    w.frame();
    auto blue_at = [&](ui::Point at) {
        auto drawn = w.h.rasterize();
        auto* px = drawn->data() + int(at.y) * drawn->stride() + int(at.x) * 4; // BGRA
        return std::abs(px[2] - 0x32) <= 12 && std::abs(px[1] - 0x32) <= 12 && std::abs(px[0] - 0xc8) <= 12;
    };
    EXPECT_TRUE(blue_at(w.centre("attachment-0"))) << "the chip shows the photo";
    w.h.click(w.centre("attachment-0"));
    w.frame();
    ASSERT_TRUE(w.element("lightbox-image").has_value());
    ASSERT_TRUE(w.h.settle_pictures());
    w.frame();
    auto shown = w.element("lightbox-image")->bounds;
    EXPECT_TRUE(blue_at({ shown[0] + shown[2] / 2, shown[1] + shown[3] / 2 })) << "the lightbox shows it";
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(resident_kib() - before, 64 * 1024) << "KiB more resident";
#endif
    w.key("escape");
    w.frame();

    auto photo = noisy_photo(2000, 1500);
    ASSERT_GT(photo.size(), 300'000u);
    std::ofstream(dir.path() / "cut.jpg", std::ios::binary)
        .write(reinterpret_cast<char const*>(photo.data()), 300'000);
    w.run(Command::AttachFile { (dir.path() / "cut.jpg").native() });
    ASSERT_TRUE(await(w, "Attached"));
    w.frame();
    EXPECT_EQ(w.r().model().composer().attachments.size(), 1u);
    EXPECT_EQ(
        w.r().toast.value_or(""), "cut.jpg cannot be shown: its data ends early: the file is cut short");
}

// A pdftoppm of the test's own on PATH: one that waits on a child of its own for good, or one
// killed as the system kills a program out of memory.
struct Renderer {
    test_support::TempDir bin;
    test_support::EnvGuard env;
    std::string nap = "sleep " + std::to_string(6'200'000 + ::getpid());
    explicit Renderer(std::string const& body)
    {
        bin.write("pdftoppm", "#!/bin/sh\n" + body + "\n");
        fs::permissions(bin.path() / "pdftoppm", fs::perms::owner_all);
        env.set("PATH", bin.path().native() + ":/usr/bin:/bin");
    }
    int naps() const { return test_support::running(nap); }
};

bool shows(core_testing::WindowFixture& w, std::string const& text)
{
    return test_support::until([&] {
        w.frame();
        for (auto const& t : w.h.window().scene_text())
            if (t.text == text)
                return true;
        return false;
    });
}

// The file pane draws a PDF with one renderer: opening it again while it draws waits for the same
// one; closing the pane ends it with its group, and so does quitting.
TEST(FilePane, APdfIsDrawnByOneRendererThatEndsWithThePane)
{
    Renderer slow("sleep " + std::to_string(6'200'000 + ::getpid()) + " &\nwait");
    core_testing::WindowFixture w;
    test_support::TempDir dir;
    auto pdf = dir.write("slow.pdf", "%PDF-1.4\n").native();
    w.run(Command::OpenFile { pdf });
    ASSERT_TRUE(test_support::until([&] { return slow.naps() == 1; }));
    EXPECT_TRUE(shows(w, "Loading\u2026"));
    w.run(Command::OpenFile { pdf });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(slow.naps(), 1) << "one renderer for the file";
    EXPECT_TRUE(shows(w, "Loading\u2026"));

    w.run(Command::OpenPane { model::Pane::none });
    EXPECT_TRUE(test_support::until([&] { return slow.naps() == 0; })) << "ended with the pane";
    w.run(Command::OpenPane { model::Pane::file });
    ASSERT_TRUE(test_support::until([&] { return slow.naps() == 1; })) << "drawn anew when shown again";
    EXPECT_TRUE(shows(w, "Loading\u2026"));
    w.run(Command::OpenFile { dir.write("notes.txt", "notes\n").native() });
    EXPECT_TRUE(test_support::until([&] { return slow.naps() == 0; })) << "ended when another file shows";
    w.run(Command::OpenFile { pdf });
    ASSERT_TRUE(test_support::until([&] { return slow.naps() == 1; })) << "drawn anew when opened again";
    EXPECT_TRUE(shows(w, "Loading\u2026"));
    w.set([](Root& r) { r.quitting(); });
    EXPECT_TRUE(test_support::until([&] { return slow.naps() == 0; })) << "ended with the window";
}

// A renderer that the system killed says so in the pane, where it said only "pdftoppm failed".
TEST(FilePane, ARendererKilledSaysSoInThePane)
{
    Renderer killed("kill -KILL $$");
    core_testing::WindowFixture w;
    test_support::TempDir dir;
    w.run(Command::OpenFile { dir.write("report.pdf", "%PDF-1.4\n").native() });
    ASSERT_TRUE(await(w, "FileMedia"));
    EXPECT_TRUE(
        shows(w, "Cannot draw " + (dir.path() / "report.pdf").native() + ": pdftoppm was killed by SIGKILL"));
}

}
