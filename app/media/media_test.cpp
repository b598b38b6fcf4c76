// The media side on real files: pictures and their sizes from headers, PDFs drawn by the real
// pdftoppm, pasted pictures saved in the run's private folder.

#include <app/media/media.hpp>
#include <app/media/pasted.hpp>
#include <app/media/private_files.hpp>
#include <app/media/renders.hpp>

#include <tests/support/env_guard.hpp>
#include <tests/support/proc.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Bitwise CRC-32 with the reflected polynomial. The result is the raw register, without the final
// inversion, so a caller that wants the checksum PNG stores has to complement it, as the chunk
// writer below does.
std::uint32_t crc32(std::string_view s, std::uint32_t c = 0xffffffff)
{
    // The bytes are taken as unsigned: a signed char of 0x80 or more would be sign-extended and
    // flip the upper 24 bits of the register too.
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? (c >> 1) ^ 0xedb88320u : c >> 1;
    }
    return c;
}

// Appends the value most significant byte first, the order PNG uses for its lengths, sizes and
// checksums: 258 goes out as 00 00 01 02.
void be32(std::string& out, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>(v >> (8 * i));
}

// A gray PNG of the size whose pixels are stored uncompressed, so the file is as large as its
// pixels; with `rows` short of `height` only the start of the pixels is there.
std::string stored_png(std::uint32_t width, std::uint32_t height, std::uint32_t rows)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    // Appends one PNG chunk. The length counts the data alone, while the checksum covers the type
    // and the data, so the two are computed over different ranges.
    auto chunk = [&](std::string const& type, std::string const& data) {
        be32(png, static_cast<std::uint32_t>(data.size()));
        png += type + data;
        be32(png, ~crc32(type + data));
    };
    std::string header;
    be32(header, width);
    be32(header, height);
    // The length is passed because the literal holds zero bytes, at the first of which a plain C
    // string would end.
    header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit gray
    chunk("IHDR", header);
    std::string raw;
    // Each row is led by a filter byte of 0 (no filter), so the raw data takes rows * (width + 1)
    // bytes: 6000 rows of 5000 pixels make 30,006,000.
    for (std::uint32_t y = 0; y < rows; ++y) {
        raw += '\0';
        raw += std::string(width, static_cast<char>(y % 251));
    }
    std::string z = "\x78\x01";
    // The two halves of the Adler-32 checksum that closes a zlib stream. It is taken over the
    // uncompressed bytes, and reducing at every byte keeps both sums far from overflowing 32 bits.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw)
        a = (a + c) % 65521, b = (b + a) % 65521;
    // A stored deflate block has a 16-bit length, hence steps of 65535 bytes. The test for `at ==
    // 0` lets empty data still get one block of length zero.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        auto n = std::min<std::size_t>(65535, raw.size() - at);
        // The final-block flag is withheld when rows are missing, so the stream reads as cut off
        // and not as a complete but short picture.
        bool last = at + n >= raw.size() && rows == height;
        // Block type 0 is "stored", so this header byte is just the final flag. The length
        // follows, low byte first, and then its complement, which a decoder checks against it.
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xff);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xff);
        z += static_cast<char>((~n >> 8) & 0xff);
        z.append(raw, at, n);
        if (raw.empty())
            break;
    }
    // The checksum, and the IEND chunk further down, are written only for a complete picture; a
    // short one simply stops after its last IDAT.
    if (rows == height)
        be32(z, b << 16 | a);
    // One IDAT chunk per few megabytes, as encoders write them.
    for (std::size_t at = 0; at < z.size(); at += 1 << 22)
        chunk("IDAT", z.substr(at, 1 << 22));
    if (rows == height)
        chunk("IEND", "");
    return png;
}

// A PDF of `pages` pages of 2 by 1 inches, each with a bar of its own width.
void write_pdf(std::string const& path, int pages)
{
    // Cairo measures PDF surfaces in points, 72 to the inch, so 144 by 72 is the 2 by 1 inches
    // that later becomes 220 by 110 pixels at 110 dpi.
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 144, 72);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < pages; ++page) {
        // The bar grows by one point a page, so that neighbouring pages render to different bytes;
        // the sixty-page test compares them.
        cairo_rectangle(cr, 10, 10, 20 + page, 20);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    // The context holds a reference to the surface, so both must be released before the PDF is
    // finished on disk and a test may load it.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// The process's peak resident size, which Linux reports in KiB. It is a high-water mark that does
// not fall, so the difference of two readings shows only growth beyond the earlier peak.
long peak_kib()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Looks for the folders a PDF load creates for its pages, recognised by their prefix in the run's
// folder. The load removes its folder on success and on failure alike, so tests expect an empty
// list after either.
std::vector<fs::path> pdf_folders_left()
{
    std::vector<fs::path> left;
    for (auto const& e : fs::directory_iterator(*media::run_folder()))
        if (e.path().filename().native().starts_with("qvx-pdf-"))
            left.push_back(e.path());
    return left;
}

TEST(Media, SizesFromHeadersAlone)
{
    using S = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    // A complete small PNG; its width and height sit at bytes 16 and 20, so 24 bytes are the least
    // that give a size. The 23-byte case below falls one short.
    auto png = stored_png(2, 3, 3);
    // Sixteen bytes of container and chunk name plus ten of filler put the size at byte 26, where
    // a lossy WebP keeps it. The `s` suffix keeps the zero bytes of the literal.
    std::string webp_lossy = "RIFF\0\0\0\0WEBPVP8 "s + std::string(10, '\0');
    // The top two bits of each 16-bit field are not part of the size; 0xC140 has both set, so the
    // case fails if the mask is dropped.
    webp_lossy += std::string("\x40\xc1\x21\x00", 4); // 0xC140 & 0x3FFF = 320, 0x0021 = 33
    webp_lossy += std::string(2, '\0');
    // Here the filler ends at byte 24, where the extended form stores width and height as 24-bit
    // numbers less one. The extra "xx" is cut off again in the table, leaving exactly the 30 bytes
    // required.
    std::string webp_extended = "RIFF\0\0\0\0WEBPVP8X"s + std::string(8, '\0');
    webp_extended += std::string("\x3f\x01\x00\x1f\x00\x00", 6) + "xx"; // 1 + 319, 1 + 31
    // At 36 bytes this is long enough for either WebP branch, so it gets no size because of its
    // chunk name and not its length.
    std::string webp_lossless = "RIFF\0\0\0\0WEBPVP8L"s + std::string(20, '\0');
    // The APP0 segment at byte 2 has length 4, so the scan moves by 2 + 4 to the frame header at
    // byte 8. Height 0x30 comes before width 0x40 there. The eight trailing zeros are needed
    // because the scan goes on only while nine bytes past the marker are still inside the data.
    std::string jpeg = std::string("\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xc0\x00\x11\x08\x00\x30\x00\x40", 17)
        + std::string(8, '\0');
    // Sixteen bytes are enough for the scan to look at byte 2, where it meets 0x00 instead of 0xFF
    // and gives up.
    std::string jpeg_bad = std::string("\xff\xd8\x00\xe0\x00\x04", 6) + std::string(10, '\0');
    struct Case {
        char const* name;
        std::string bytes;
        S size;
    };
    Case const cases[] = {
        { "png", png, S { { 2, 3 } } },
        { "png cut at 23 bytes", png.substr(0, 23), std::nullopt },
        { "gif", std::string("GIF89a\x02\x00\x03\x00", 10), S { { 2, 3 } } },
        { "lossy webp", std::string(webp_lossy.data(), 30), S { { 320, 33 } } },
        { "extended webp", std::string(webp_extended.data(), 30), S { { 320, 32 } } },
        { "lossless webp", webp_lossless, std::nullopt },
        { "jpeg after an APP0 segment", jpeg, S { { 64, 48 } } },
        { "jpeg whose marker is not 0xFF", jpeg_bad, std::nullopt },
        { "bmp", "BM" + std::string(30, '\0'), std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(media::image_size(c.bytes), c.size) << c.name;
}

TEST(Media, PicturesUpToFortyMebibytes)
{
    test_support::TempDir dir;
    auto at = [&](std::string const& name) { return (dir.path() / name).native(); };
    // About 30 MB: far past the old 1 MiB bound, inside the 40 MiB one.
    dir.write("big.png", stored_png(5000, 6000, 6000));
    // Checks the premise first: the pixels are stored uncompressed, so the file must really be
    // this large for the load below to prove anything.
    ASSERT_GT(fs::file_size(at("big.png")), 30'000'000u);
    auto big = media::load(at("big.png"), "big.png");
    ASSERT_TRUE(big) << big.error().text();
    ASSERT_EQ(big->size(), 1u);
    EXPECT_EQ((*big)[0].width, 5000u);
    EXPECT_EQ((*big)[0].height, 6000u);
    EXPECT_EQ((*big)[0].format, "png");

    dir.write("exact.png", "");
    // Growing an empty file fills it with zeros. At exactly the limit it is still read and fails
    // only at decoding; one byte more, below, gets the size message instead.
    fs::resize_file(at("exact.png"), media::largest_picture);
    EXPECT_TRUE(
        media::load(at("exact.png"), "exact.png").error().text().starts_with("Cannot draw exact.png: "))
        << "read, then found to be no picture";
    dir.write("over.png", "");
    fs::resize_file(at("over.png"), media::largest_picture + 1);
    EXPECT_EQ(media::load(at("over.png"), "over.png").error().text(), "over.png is too large to preview");
}

// A small file whose header claims 20000 x 20000 pixels (1.6 GB decoded) is refused from the header.
TEST(Media, AHugeDeclaredPictureIsRefusedUndecoded)
{
    test_support::TempDir dir;
    // Only 50 of 20000 rows are present, about 1 MB of pixels, so the file passes the size limit
    // and the declared dimensions alone must stop it.
    dir.write("huge.png", stored_png(20000, 20000, 50));
    // Read after the picture is built and written, so that the memory used to make it is not
    // charged to the load.
    auto before = peak_kib();
    auto huge = media::load((dir.path() / "huge.png").native(), "huge.png");
    ASSERT_FALSE(huge);
    EXPECT_TRUE(huge.error().text().starts_with("Cannot draw huge.png: 20000 x 20000 pixels"))
        << huge.error().text();
    EXPECT_LT(peak_kib() - before, 64 * 1024) << "KiB more at the peak";
}

TEST(Media, LoadsAndTheirMessages)
{
    test_support::TempDir dir;
    // A complete 2 by 3 GIF. It needs the explicit length of 36 because it is full of zero bytes.
    std::string const gif_bytes("GIF89a\x02\x00\x03\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                                ",\x00\x00\x00\x00\x02\x00\x03\x00\x00\x02\x03\x84\xaf\x00\x00;",
        36);
    dir.write("tiny.gif", gif_bytes);
    // Pictures that cannot be drawn say why instead of leaving the pane empty.
    dir.write("cut.png", std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02", 20));
    dir.write("text.jpg", "not a picture at all");
    dir.write("bad.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect");
    for (auto name : { "cut.png", "text.jpg", "bad.svg" }) {
        SCOPED_TRACE(name);
        auto drawn = media::load((dir.path() / name).native(), name);
        ASSERT_FALSE(drawn.has_value());
        EXPECT_TRUE(drawn.error().text().starts_with("Cannot draw " + std::string(name) + ": "))
            << drawn.error().text();
        // The message must be longer than its fixed prefix, which means that a cause follows: for
        // text.jpg the prefix takes 14 + 8 characters.
        EXPECT_GT(drawn.error().text().size(), std::string("Cannot draw : ").size() + std::strlen(name));
    }
    dir.write("doc.pdf", "%PDF-1.4\n");
    // A folder with a picture's name gets past the check of its kind and has to be refused when it
    // is opened.
    fs::create_directories(dir.path() / "pics.png");
    auto gif = media::load((dir.path() / "tiny.gif").native(), "tiny.gif");
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->size(), 1u);
    EXPECT_EQ((*gif)[0].width, 2u);
    EXPECT_EQ((*gif)[0].height, 3u);
    EXPECT_EQ((*gif)[0].format, "gif");
    EXPECT_EQ(
        media::load((dir.path() / "pics.png").native(), "pics.png").error().text(), "pics.png is a folder");
    EXPECT_TRUE(media::load((dir.path() / "gone.png").native(), "gone.png")
                    .error()
                    .text()
                    .starts_with("Cannot open gone.png: "));
}

TEST(Media, FindsPdftoppmOnThePathOrInItsUsualPlaces)
{
    test_support::TempDir dir;
    test_support::EnvGuard env;
    dir.write("bin/pdftoppm", "");
    fs::create_directories(dir.path() / "folder/pdftoppm");
    // The order matters: a folder that does not exist, then one where the name belongs to a
    // directory, then the real hit. The search must pass over the first two without stopping.
    env.set("PATH",
        (dir.path() / "none").native() + ":" + (dir.path() / "folder").native() + ":"
            + (dir.path() / "bin").native());
    EXPECT_EQ(media::find_pdftoppm(), dir.path() / "bin/pdftoppm") << "a folder of that name is passed over";
    // With no PATH at all, only the fixed install places are searched.
    env.set("PATH", std::nullopt);
    auto fallback = media::find_pdftoppm();
    // What is found now depends on the machine, so the result is checked only where a usual place
    // is known to have the program.
    if (fs::is_regular_file("/usr/bin/pdftoppm")) {
        EXPECT_TRUE(fallback && fallback->is_absolute());
    }
}

TEST(Media, WithoutPdftoppmAPdfSaysWhatItNeeds)
{
    // The fixed places are searched after PATH, so changing PATH cannot hide a pdftoppm installed
    // there.
    if (fs::exists("/usr/bin/pdftoppm") || fs::exists("/usr/local/bin/pdftoppm"))
        GTEST_SKIP() << "pdftoppm is installed in a place always searched";
    test_support::TempDir dir;
    test_support::EnvGuard env;
    dir.write("doc.pdf", "%PDF-1.4\n");
    env.set("PATH", dir.path().native());
    EXPECT_EQ(media::load((dir.path() / "doc.pdf").native(), "doc.pdf").error().text(),
        "Showing doc.pdf needs poppler's pdftoppm (install poppler-utils); Open shows it in your PDF app");
    // The program is looked up before the pages' folder is made, so this failure leaves nothing to
    // remove.
    EXPECT_TRUE(pdf_folders_left().empty());
}

TEST(Media, APdfShowsItsFirstSixtyPagesAtHundredTenDpi)
{
    test_support::TempDir dir;
    // The leading dash and the space would trip a command line that carried the name; pdftoppm is
    // given /dev/fd/3 instead.
    auto path = (dir.path() / "-hundred pages.pdf").native();
    write_pdf(path, 100);
    auto pages = media::load(path, "-hundred pages.pdf");
    ASSERT_TRUE(pages) << pages.error().text();
    ASSERT_EQ(pages->size(), 60u);
    // 2 by 1 inches at 110 dots per inch.
    for (auto const& page : *pages) {
        EXPECT_EQ(page.width, 220u);
        EXPECT_EQ(page.height, 110u);
        EXPECT_EQ(page.format, "png");
        // The total comes from the "Pages:" line of pdfinfo, which is looked for in the same
        // folder as pdftoppm.
        EXPECT_EQ(page.of, 100u) << "the pages it has, more than are shown";
    }
    EXPECT_NE((*pages)[0].bytes, (*pages)[1].bytes) << "each page is its own picture";
    // Pages 9 and 10, where the numbers in the drawn files' names gain a digit.
    EXPECT_NE((*pages)[8].bytes, (*pages)[9].bytes);
    EXPECT_TRUE(pdf_folders_left().empty()) << "the pages' folder goes after the load";
}

// Only a document with more pages than are shown says how many it has.
TEST(Media, APdfOverSixtyPagesSaysHowManyItHas)
{
    struct Case {
        int pages;
        std::uint32_t of;
    };
    // The total is set only when it exceeds the pages drawn: 60 of 60 leaves it at 0, while 61 is
    // more than 60 and is put on every page.
    for (auto [pages, of] : { Case { 1, 0 }, Case { 60, 0 }, Case { 61, 61 } }) {
        SCOPED_TRACE(pages);
        test_support::TempDir dir;
        auto path = (dir.path() / "doc.pdf").native();
        write_pdf(path, pages);
        auto shown = media::load(path, "doc.pdf");
        ASSERT_TRUE(shown) << shown.error().text();
        ASSERT_EQ(shown->size(), std::size_t(std::min(pages, 60)));
        for (auto const& page : *shown)
            EXPECT_EQ(page.of, of);
    }
}

TEST(Media, APdfPdftoppmCannotReadSaysWhy)
{
    test_support::TempDir dir;
    dir.write("broken.pdf", "%PDF-1.4\nnot a document\n");
    auto broken = media::load((dir.path() / "broken.pdf").native(), "broken.pdf");
    // Neither tool can read this file. Without a layout there is a single run fitted to the
    // fallback size, and its failure supplies the message.
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().starts_with("Cannot draw broken.pdf: ")) << broken.error().text();
    // Only the first line of what pdftoppm wrote to its error output is kept, since the message is
    // to stay on one line.
    EXPECT_EQ(broken.error().text().find('\n'), std::string::npos);
    EXPECT_NE(broken.error().text(), "Cannot draw broken.pdf: ");
    EXPECT_TRUE(pdf_folders_left().empty());
}

// A PDF of `pages` pages of the size in points, each with a bar across it.
void write_pdf_of(std::string const& path, int pages, double width, double height)
{
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < pages; ++page) {
        cairo_rectangle(cr, width / 10, height / 10, width / 2, height / 20);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// This process's children of that name and what the largest holds, in KiB.
std::pair<int, long> children_named(std::string const& name)
{
    int count = 0;
    long most = 0;
    for (auto const& p : test_support::processes()) {
        auto dir = "/proc/" + std::to_string(p.pid);
        // Counts direct children only, and leaves out zombies, which have exited and hold no
        // memory but remain listed until they are waited for.
        if (p.ppid != ::getpid() || p.state == 'Z'
            || test_support::first_line(test_support::proc_file(dir + "/comm")) != name)
            continue;
        ++count;
        auto status = test_support::proc_file(dir + "/status");
        // The number starts after the six characters of the label; atol skips the blanks before it
        // and stops at the unit. A process that vanished in the meantime has no such line and adds
        // nothing to the maximum.
        if (auto at = status.find("VmRSS:"); at != std::string::npos)
            most = std::max(most, std::atol(status.c_str() + at + 6));
    }
    return { count, most };
}

// Three pages of 200 by 200 inches took pdftoppm to 1.9 GB at 110 dpi, for good: each page is drawn
// at the resolution that keeps it within 4096 x 4096 pixels, by one pdftoppm at a time.
TEST(Media, APdfOfHugePagesIsDrawnSmallerByOneRenderer)
{
    test_support::TempDir dir;
    auto path = (dir.path() / "huge.pdf").native();
    // 14400 points are 200 inches, or 22000 pixels a side at 110 dpi. The pixel limit brings that
    // down to 72 * 4096 / 14400, about 20.48 dpi, and as the three pages are alike they share one
    // run.
    write_pdf_of(path, 3, 14400, 14400);
    // The load blocks until it is done, so it gets its own thread while this one samples the
    // renderer every 20 ms.
    auto loaded = std::async(std::launch::async, [&] { return media::load(path, "huge.pdf"); });
    int most_running = 0;
    long most_kib = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (loaded.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready
        && std::chrono::steady_clock::now() < until) {
        auto [count, kib] = children_named("pdftoppm");
        most_running = std::max(most_running, count);
        most_kib = std::max(most_kib, kib);
    }
    if (loaded.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // The future of std::async waits for its task when destroyed, so leaving the test here
        // would hang on the stuck renderer unless the children are killed first.
        for (auto const& p : test_support::processes())
            if (p.ppid == ::getpid())
                ::kill(p.pid, SIGKILL);
        FAIL() << "still drawing after two minutes; pdftoppm held " << most_kib << " KiB";
    }
    auto pages = loaded.get();
    ASSERT_TRUE(pages) << pages.error().text();
    ASSERT_EQ(pages->size(), 3u);
    for (auto const& page : *pages) {
        EXPECT_LE(page.width, 4096u);
        // The lower bound shows that the page was scaled by its real size: the fallback without a
        // layout would give only 1600 pixels.
        EXPECT_GE(page.width, 4000u);
        EXPECT_EQ(page.width, page.height);
    }
    std::printf("pdftoppm held at most %ld KiB\n", most_kib);
    EXPECT_LE(most_running, 1);
    EXPECT_LT(most_kib, 512 * 1024) << "KiB pdftoppm held";
    EXPECT_TRUE(pdf_folders_left().empty());
}

// A pdftoppm standing in for one that never finishes: it waits on a child of its own, which its
// process group takes with it.
struct SlowRenderer {
    test_support::TempDir bin;
    test_support::EnvGuard env;
    // The process id in the duration makes this command line its own, so that test processes
    // running side by side do not count each other's sleeps.
    std::string nap = "sleep " + std::to_string(6'100'000 + ::getpid());
    SlowRenderer()
    {
        // The sleep runs as a child of the script, so killing the script alone would leave it
        // behind; it disappears only if the whole process group is ended.
        bin.write("pdftoppm", "#!/bin/sh\n" + nap + " &\nwait\n");
        fs::permissions(bin.path() / "pdftoppm", fs::perms::owner_all);
        // The script's folder comes first so that it is the pdftoppm found, and the system folders
        // let it find sleep. There is no pdfinfo beside it, so the layout step is skipped at once.
        env.set("PATH", bin.path().native() + ":/usr/bin:/bin");
    }
    // Processes take a moment to disappear after being killed, so this polls for up to 500 times
    // 10 ms, five seconds, before it answers.
    bool gone() const
    {
        for (int i = 0; i < 500 && test_support::running(nap) > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return test_support::running(nap) == 0;
    }
};

TEST(Media, APdfDrawingPastItsTimeIsStoppedAndSaysSo)
{
    SlowRenderer slow;
    test_support::TempDir dir;
    write_pdf((dir.path() / "slow.pdf").native(), 1);
    auto started = std::chrono::steady_clock::now();
    // Load 0 means that nothing can end this run from outside, which leaves the one-second limit
    // as the only thing to stop it.
    auto shown = media::load((dir.path() / "slow.pdf").native(), "slow.pdf", { 0, std::chrono::seconds(1) });
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().text(), "Cannot draw slow.pdf: pdftoppm did not finish in 1 s");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(slow.gone()) << "the renderer's group is ended";
    EXPECT_TRUE(pdf_folders_left().empty());
}

// The pane's load of a file, ended because the pane shows another or closed: its renderer goes with
// its group, and the load answers that it was stopped, nothing to show.
TEST(Media, AnEndedLoadEndsItsRendererAndAnswersCancelled)
{
    SlowRenderer slow;
    test_support::TempDir dir;
    write_pdf((dir.path() / "slow.pdf").native(), 1);
    auto key = (dir.path() / "slow.pdf").native();
    // The load is registered before its thread starts, so the calls that end loads can already
    // find it. Passing only the load to the bounds keeps the default limit of 60 seconds.
    auto load = media::begin_load(key);
    auto loaded = std::async(std::launch::async, [&] { return media::load(key, "slow.pdf", { load }); });
    // Waits until the renderer is really running; otherwise the load could be ended before there
    // is any process to stop.
    for (int i = 0; i < 500 && test_support::running(slow.nap) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(test_support::running(slow.nap), 1);
    EXPECT_TRUE(media::loading(key));
    // Naming the key spares that load, so the renderer must still be going 300 ms later. The call
    // without a key then ends it.
    media::end_loads(key);
    EXPECT_EQ(loaded.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "kept";
    media::end_loads();
    EXPECT_FALSE(media::loading(key)) << "an ended load is not waited for";
    // Ten seconds is well under the load's own 60, so an answer by then comes from the ending and
    // not from the time limit.
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto answer = loaded.get();
    media::finish_load(load);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().is(base::ErrorKind::cancelled)) << answer.error().text();
    EXPECT_TRUE(slow.gone());
    EXPECT_TRUE(pdf_folders_left().empty());
}

TEST(Media, TheRunFolderIsPrivate)
{
    auto run = media::run_folder();
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(*run, *media::run_folder()) << "one folder for the run";
    struct stat st { };
    // lstat describes the entry itself, so a symbolic link in the folder's place would show up
    // here instead of its target.
    ASSERT_EQ(::lstat(run->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // A link planted where a private folder goes is refused, not followed.
    fs::create_directory_symlink("/tmp", *run / "planted");
    EXPECT_FALSE(media::private_folder("planted"));
    auto pasted = media::pasted_folder();
    ASSERT_TRUE(pasted) << pasted.error().text();
    EXPECT_EQ(pasted->filename(), "velquin-pasted");
    EXPECT_EQ(fs::status(*pasted).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(*media::pasted_folder(), *pasted);
    // Removes the link and not /tmp. The run folder is shared by the whole process, so a link left
    // there would make creating it again fail.
    fs::remove(*run / "planted");
}

std::vector<std::uint8_t> bmp_2x3()
{
    std::vector<std::uint8_t> b
        = { 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 24, 0,
              0, 0, 0, 0, 0, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    for (int row = 0; row < 3; ++row)
        b.insert(b.end(), { 0, 0, 255, 0, 255, 0, 0, 0 }); // two pixels and two bytes of padding
    // The size field at byte 2 is filled in last, low byte first, because it counts the pixel rows
    // as well.
    auto size = static_cast<std::uint32_t>(b.size());
    for (int i = 0; i < 4; ++i)
        b[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    return b;
}

TEST(Media, SavesPastedPicturesPrivately)
{
    auto const png_2x3 = [] {
        auto s = stored_png(2, 3, 3);
        return std::vector<std::uint8_t>(s.begin(), s.end());
    }();
    auto folder = media::pasted_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error().text();
    EXPECT_EQ(*folder, *media::pasted_folder());
    EXPECT_EQ(std::filesystem::status(*folder).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);

    auto png = media::save_pasted_picture(model::PictureFormat::png, png_2x3, *folder, 1);
    ASSERT_TRUE(png.has_value()) << png.error().text();
    EXPECT_EQ(png->filename(), "Pasted image 1.png");
    EXPECT_EQ(std::filesystem::file_size(*png), png_2x3.size());
    // The file can be read and written by its owner alone, and it lies in a folder that only the
    // owner can enter.
    EXPECT_EQ(std::filesystem::status(*png).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto bmp = media::save_pasted_picture(model::PictureFormat::bmp, bmp_2x3(), *folder, 2);
    ASSERT_TRUE(bmp.has_value()) << bmp.error().text();
    EXPECT_EQ(bmp->filename(), "Pasted image 2.png");
    std::ifstream in(*bmp, std::ios::binary);
    std::vector<std::uint8_t> saved((std::istreambuf_iterator<char>(in)), {});
    // image_size does not recognise BMP, so getting a size back proves that the picture was
    // converted to PNG and not merely given the extension.
    EXPECT_EQ(media::image_size(std::string(saved.begin(), saved.end())),
        (std::pair<std::uint32_t, std::uint32_t> { 2, 3 }));

    auto broken = media::save_pasted_picture(
        model::PictureFormat::tiff, std::vector<std::uint8_t> { 1, 2, 3 }, *folder, 3);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().text().starts_with("cannot read the pasted picture: "))
        << broken.error().text();
    EXPECT_TRUE(broken.error().is(base::ErrorKind::damaged));
    // A picture that cannot be decoded must leave no file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(*folder / "Pasted image 3.png"));

    // An existing name is never written through.
    auto again = media::save_pasted_picture(model::PictureFormat::png, png_2x3, *folder, 1);
    // Number 1 was saved at the start of this test, so the same number leads to a name already
    // taken and the save has to fail.
    ASSERT_FALSE(again.has_value());
    EXPECT_TRUE(again.error().text().starts_with("cannot save the pasted picture: "));
}

}
