// A double of a speech-to-text command for the tests. It checks the WAV it is given (16 kHz, 16-bit,
// mono PCM, private to its owner) and its RMS up to the last sound against --rms, then prints a
// transcript line. --count prints the sample count instead; --fail prints an error and exits 1.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Copies the bytes out because an offset into the string need not be aligned for a 32-bit read.
// The value comes out in the host's byte order, which matches the file's on a little-endian
// machine. There is no bounds check here: main tests the 44-byte minimum before the first call.
std::uint32_t u32(std::string const& s, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
std::uint16_t u16(std::string const& s, std::size_t at)
{
    std::uint16_t v = 0;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}

int refuse(char const* why)
{
    std::fprintf(stderr, "reading the recording\nerror: %s\n", why);
    return 1;
}

}

int main(int argc, char** argv)
{
    double rms_wanted = -1;
    bool count = false;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rms" && i + 1 < argc)
            rms_wanted = std::stod(argv[++i]);
        else if (a == "--count")
            count = true;
        else if (a == "--fail")
            return refuse("no model");
        else
            file = a;
    }
    struct stat st {
    }, dir {};
    // lstat does not follow a link, so a symlink to a good file is refused as well. The mode must
    // be exactly 0600: 0400 fails just as 0644 does.
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0777) != 0600)
        return refuse("the recording is not a private file");
    auto folder = file.substr(0, file.rfind('/'));
    if (lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || (dir.st_mode & 0777) != 0700)
        return refuse("the recording's folder is not private");
    std::ifstream in(file, std::ios::binary);
    std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fixed offsets below hold only for the plain 44-byte header, with "fmt " at 12 and "data"
    // at 36. Compare returns nonzero on a mismatch.
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") || wav.compare(8, 8, "WAVEfmt ")
        || wav.compare(36, 4, "data"))
        return refuse("not a WAV file");
    // Both stored sizes must match the file: 16000 samples make 32000 data bytes, a RIFF size of
    // 32036 and a file of 32044.
    if (u16(wav, 20) != 1 || u16(wav, 22) != 1 || u32(wav, 24) != 16000 || u16(wav, 34) != 16
        || u32(wav, 40) != wav.size() - 44 || u32(wav, 4) != wav.size() - 8)
        return refuse("not 16 kHz 16-bit mono PCM");
    std::size_t n = (wav.size() - 44) / 2;
    std::vector<std::int16_t> s(n);
    std::memcpy(s.data(), wav.data() + 44, 2 * n);
    if (count) {
        std::printf("%zu samples\n", n);
        return 0;
    }
    // Zero samples at the end would lower the mean, so they are left out.
    std::size_t last = n;
    while (last > 0 && s[last - 1] == 0)
        --last;
    double sq = 0;
    for (std::size_t i = 0; i < last; ++i)
        sq += static_cast<double>(s[i]) * s[i];
    // Pure silence leaves last at 0 and gives 0.0 instead of a division by zero.
    double rms = last ? std::sqrt(sq / static_cast<double>(last)) / 32767.0 : 0.0;
    // The tolerance is relative: 0.2 wanted accepts about 0.19 to 0.21.
    if (rms_wanted >= 0 && std::fabs(rms - rms_wanted) > 0.05 * rms_wanted) {
        std::fprintf(stderr, "error: RMS %.4f, not %.4f\n", rms, rms_wanted);
        return 1;
    }
    std::printf(
        "[00:00:00.000 --> 00:00:02.000]   Hello (clears throat) from the microphone [BLANK_AUDIO]\n");
    return 0;
}
