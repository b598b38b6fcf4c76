// librsvg and its tree are not loaded with the program: the first SVG drawn opens the library, or
// warm_svg opens it ahead on a thread of its own.

#include <ui/renderer.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <span>
#include <thread>

namespace {

constexpr char dot[]
    = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8'/></svg>";

bool svg_library_loaded()
{
    void* handle = ::dlopen("librsvg-2.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

// Read as the program starts, before any test: once open the library stays for the process, and
// whichever test draws the first SVG (of these or any other) opens it.
bool const loaded_with_the_program = svg_library_loaded();

TEST(SvgCalls, TheFirstSvgDrawnOpensTheLibrary)
{
#if !QVX_SVG_CALLS
    GTEST_SKIP() << "this build links librsvg";
#endif
    ASSERT_FALSE(loaded_with_the_program);
    auto image
        = ui::rasterize_svg(std::span(reinterpret_cast<std::uint8_t const*>(dot), sizeof dot - 1), 8, 8);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image.value()->data()[4 * 8 * 4 + 4 * 4 + 3], 0xff) << "the square is drawn";
    EXPECT_TRUE(svg_library_loaded());
}

TEST(SvgCalls, WarmSvgOpensTheLibraryOnAThreadOfItsOwn)
{
#if !QVX_SVG_CALLS
    GTEST_SKIP() << "this build links librsvg";
#endif
    ASSERT_FALSE(loaded_with_the_program);
    auto warmed = ui::warm_svg();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!svg_library_loaded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(svg_library_loaded()) << "not open ten seconds after warm_svg";
    EXPECT_EQ(warmed.wait_until(deadline), std::future_status::ready) << "the warming never ended";
}

}
