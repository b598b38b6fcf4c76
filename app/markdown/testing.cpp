/*
 * Writes a tree of markdown blocks as indented plain text, and reads files of named cases that
 * pair an input with expected lines. `dump` hands one string down through `blocks`, which walks
 * depth first, calls itself for list items and quotes, and leaves inline content to `spans`.
 * `read_trace` goes line by line with two states, inside a case's input or past it. Both results
 * end their lines in a newline, so a dump can be compared with a case's expected text as plain
 * strings.
 */
#include <app/markdown/testing.hpp>

#include <base/text.hpp>

#include <fstream>
#include <sstream>

namespace markdown::testing {

namespace {

    void line(std::string& out, int depth, std::string const& text)
    {
        out += std::string(std::size_t(depth) * 2, ' ') + text + "\n";
    }

    void spans(std::string& out, int depth, Spans const& ss)
    {
        for (auto const& s : ss) {
            std::string l = base::text::quoted(s.text);
            if (s.bold)
                l += " bold";
            if (s.italic)
                l += " italic";
            if (s.code)
                l += " code";
            if (s.target) {
                if (auto const* u = std::get_if<Target::Url>(&s.target->value))
                    l += " -> url " + u->url;
                else if (auto const* f = std::get_if<Target::File>(&s.target->value))
                    l += " -> file " + f->path + ":" + std::to_string(f->line);
            }
            line(out, depth, l);
        }
    }

    // Children go one level below the line that holds them: for a table at depth 0, rows are at 1,
    // cells at 2 and a cell's spans at 3, so six spaces in.
    void blocks(std::string& out, int depth, Blocks const& bs)
    {
        for (auto const& b : bs) {
            if (auto const* h = std::get_if<Block::Heading>(&b.kind)) {
                line(out, depth, "heading " + std::to_string(h->level));
                spans(out, depth + 1, h->spans);
            } else if (auto const* p = std::get_if<Block::Paragraph>(&b.kind)) {
                line(out, depth, "paragraph");
                spans(out, depth + 1, p->spans);
            } else if (auto const* l = std::get_if<Block::List>(&b.kind)) {
                // The test is whether a start is present, not its value: a list starting at 0
                // still gives "list 0".
                line(out, depth, l->start ? "list " + std::to_string(*l->start) : "list");
                for (auto const& item : l->items) {
                    line(out, depth + 1, "item");
                    blocks(out, depth + 2, item);
                }
            } else if (auto const* c = std::get_if<Block::Code>(&b.kind)) {
                line(out, depth, "code " + base::text::quoted(c->lang) + " " + base::text::quoted(c->text));
            } else if (auto const* t = std::get_if<Block::Table>(&b.kind)) {
                line(out, depth, "table");
                for (auto const& row : t->rows) {
                    line(out, depth + 1, "row");
                    for (auto const& cell : row) {
                        line(out, depth + 2, "cell");
                        spans(out, depth + 3, cell);
                    }
                }
            } else if (std::holds_alternative<Block::Rule>(b.kind)) {
                line(out, depth, "rule");
            } else if (auto const* q = std::get_if<Block::Quote>(&b.kind)) {
                line(out, depth, "quote");
                blocks(out, depth + 1, q->blocks);
            }
        }
    }

}

std::string dump(Blocks const& bs)
{
    std::string out;
    blocks(out, 0, bs);
    return out;
}

std::vector<TraceCase> read_trace(std::string const& path)
{
    std::ifstream in(path);
    std::vector<TraceCase> out;
    std::string l;
    bool in_input = false;
    std::vector<std::string> input;
    // Writes to the last case, so it must run before the next one is pushed. The lines "a", "",
    // "b" become "a\n\nb"; no lines give an empty input.
    auto close_input = [&] {
        std::string joined;
        for (std::size_t i = 0; i < input.size(); ++i)
            joined += (i ? "\n" : "") + input[i];
        out.back().input = joined;
        input.clear();
    };
    while (std::getline(in, l)) {
        // Tested before the state, so a line starting with "=== " opens a new case even in the
        // middle of an input.
        if (l.starts_with("=== ")) {
            if (in_input)
                close_input();
            out.push_back({ l.substr(4), {}, {} });
            in_input = true;
        } else if (out.empty()) {
            continue;
        } else if (in_input && l == "==>") {
            close_input();
            in_input = false;
        } else if (in_input) {
            input.push_back(l);
        } else if (!l.empty()) {
            // Blank lines are dropped here but kept in an input, so cases can be set apart by
            // empty lines.
            out.back().expected += l + "\n";
        }
    }
    // A last case without "==>" still gets its input; its expected text stays empty.
    if (in_input)
        close_input();
    return out;
}

}
