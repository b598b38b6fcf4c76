#pragma once

// A program the test runs as a child: started from an argument vector (never through a
// shell), its standard input and output on close-on-exec pipes.

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace test_support {

class Child {
public:
    enum class Errors { shown, discarded };

    // Fails the test when the program cannot be started; pid() is -1 then.
    Child(std::filesystem::path const& program, std::vector<std::string> const& args, Errors = Errors::shown);
    // Kills and reaps a child still running.
    ~Child();
    Child(Child&&) noexcept;
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;
    Child& operator=(Child&&) = delete;

    pid_t pid() const { return m_pid; }
    void write(std::string_view bytes);
    // Ends its standard input.
    void close_input();
    // One line of its output without the "\n" ("" at the end), or all the rest.
    std::string line();
    std::string rest();
    // Ends its input, waits for it and gives its exit code (-1 when a signal ended it).
    int wait();

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

struct Finished {
    int code = -1;
    std::string out;
};

// Runs the program to its end on this input (small enough for a pipe's buffer).
Finished run_to_end(std::filesystem::path const& program, std::vector<std::string> const& args,
    std::string_view input, Child::Errors = Child::Errors::shown);

}
