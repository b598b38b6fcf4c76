/*
 * Reads and writes any record through a table of type-erased rows, so this code is shared by all
 * record types. `read_rows` chooses the object or the array form; each matched row finds its
 * member in the record through `member` and fills it through its reader function. Object reads
 * mark the keys they meet and check for missing ones at the end, while array reads match elements
 * to rows by position. A failed read may leave the record partly filled, since members are written
 * as they are met.
 */
#include <base/json/record.hpp>

#include <memory>
#include <vector>

namespace base::json::detail {

namespace {

    std::size_t find(Rows const& t, std::string_view name)
    {
        // The extras row is passed over because its name is empty and would otherwise match an
        // empty key in the input. A result of t.size means the key is unknown.
        for (std::size_t i = 0; i < t.size; ++i)
            if (!t.rows[i].is_extras && t.rows[i].name == name)
                return i;
        return t.size;
    }

    // Which keys an object has given, without a heap block for the usual record.
    class Seen {
    public:
        explicit Seen(std::size_t n)
        {
            if (n > m_small.size()) {
                // make_unique clears the array, so both stores start with every key unseen.
                m_large = std::make_unique<bool[]>(n);
                m_flags = m_large.get();
            }
        }
        bool& operator[](std::size_t i) { return m_flags[i]; }

    private:
        std::array<bool, 64> m_small {};
        std::unique_ptr<bool[]> m_large;
        // Points into the object itself for up to 64 keys, so a Seen must stay where it was built.
        bool* m_flags = m_small.data();
    };

    // The first required key not seen fails the read.
    template<class Fail> bool check_missing(Rows const& t, Seen& seen, Fail&& fail)
    {
        // Runs in table order, so with several keys missing the first in the table is told,
        // whatever the order of the input. Missing keys of other kinds leave their member
        // untouched.
        for (std::size_t i = 0; i < t.size; ++i) {
            auto const& k = t.rows[i];
            if (!seen[i] && !k.is_extras && k.presence == Presence::required)
                return fail(missing_field(k.name));
        }
        return true;
    }

    bool read_object_text(TextReader& r, Rows const& t, void* out)
    {
        bool const has_extras = t.extras < t.size;
        Seen seen(t.size);
        std::vector<std::pair<std::string, Span>> extra;
        bool ok = read_container(r, Bracket::object, [&] {
            bool first = true;
            std::string_view key;
            std::string scratch;
            int more;
            // 1 means a key was read and 0 that the object ended; anything else is a failure,
            // sorted out after the loop.
            while ((more = r.next_key(first, key, scratch)) == 1) {
                std::size_t index = find(t, key);
                if (index == t.size) {
                    if (has_extras) {
                        // The name is kept until after the loop, so it needs its own string rather
                        // than a view.
                        std::string owned(key);
                        Span span;
                        if (!r.colon() || !r.capture(span))
                            return false;
                        // Repeated unknown names are all kept here; they are inserted in order
                        // later, so the last one wins.
                        extra.emplace_back(std::move(owned), span);
                        continue;
                    }
                    if (!r.colon() || !r.skip_value())
                        return false;
                    continue;
                }
                // Only keys of the table are checked for repeats, and the check comes before the
                // value is read, so the first value is not overwritten.
                if (seen[index])
                    return r.fail_unplaced(duplicate_field(key));
                seen[index] = true;
                if (!r.colon())
                    return false;
                auto const& k = t.rows[index];
                if (!k.read_text(r, k.member(k.key, out)))
                    return false;
            }
            if (more != 0)
                return false;
            return check_missing(t, seen, [&](std::string m) { return r.fail_unplaced(std::move(m)); });
        });
        if (!ok)
            return false;
        // Coming after the check for missing keys, a bad extra value is told only if all required
        // keys were there.
        if (has_extras) {
            // Extra values are read once the object is closed, and a failure among them is
            // told at that place.
            auto const& k = t.rows[t.extras];
            for (auto& [name, span] : extra) {
                TextReader sub = r.sub(span);
                if (!k.read_extra_text(sub, std::move(name), k.member(k.key, out))) {
                    // Only the message is taken from the sub reader; its own position is dropped.
                    r.fail_here(sub.take_error().message);
                    return false;
                }
            }
        }
        return true;
    }

    // The array ended before key `place` of the table, which cannot be left off.
    std::string short_array(Rows const& t, std::size_t elements, std::size_t place, std::string_view name)
    {
        // Say an array has one element, the second key may be left off and the third is required:
        // tells_count gives 1, tells_place gives 2.
        std::size_t told = t.short_array == ShortArray::tells_place ? place : elements;
        return invalid_length(told, struct_with_elements(name, t.positional_count));
    }

    bool needed_in_array(KeyRow const& k)
    {
        return k.presence == Presence::required || k.positional == Positional::needed;
    }

    bool read_array_text(TextReader& r, Rows const& t, void* out, std::string_view name)
    {
        return read_container(r, Bracket::array, [&] {
            bool first = true;
            bool ended = false;
            std::size_t elements = 0;
            // The rows are walked to the end even after the array has closed, because a needed key
            // may follow ones that can be left off. `ended` keeps next_element from being called
            // again after the close.
            for (std::size_t at = 0; at < t.size; ++at) {
                auto const& k = t.rows[at];
                if (!ended) {
                    int more = r.next_element(first);
                    if (more < 0)
                        return false;
                    if (more == 1) {
                        if (!k.read_text(r, k.member(k.key, out)))
                            return false;
                        ++elements;
                        continue;
                    }
                    ended = true;
                }
                if (needed_in_array(k))
                    return r.fail_unplaced(short_array(t, elements, at, name));
            }
            return true;
        });
    }

}

bool read_rows(TextReader& r, Rows const& t, void* out, std::string_view name)
{
    int c = r.peek_ws();
    if (c == '{')
        return read_object_text(r, t, out);
    // A table with extras has no array form: its extras row has no read_text function to call.
    if (c == '[' && t.extras == t.size)
        return read_array_text(r, t, out, name);
    return r.invalid_type("struct " + std::string(name));
}

bool read_rows(ValueReader& r, Value const& v, Rows const& t, void* out, std::string_view name)
{
    bool const has_extras = t.extras < t.size;
    if (v.is_object()) {
        Seen seen(t.size);
        // No check for repeated keys is needed, as a Boost.JSON object holds each key once.
        for (auto const& e : v.get_object()) {
            std::size_t index = find(t, e.key());
            if (index == t.size) {
                if (has_extras) {
                    auto const& k = t.rows[t.extras];
                    // Unlike in the text reader, extras are read in passing, so a bad one is told
                    // before a missing key.
                    if (!k.read_extra_value(r, e.value(), e.key(), k.member(k.key, out)))
                        return false;
                }
                continue;
            }
            seen[index] = true;
            auto const& k = t.rows[index];
            if (!k.read_value(r, e.value(), k.member(k.key, out)))
                return false;
        }
        return check_missing(t, seen, [&](std::string m) { return r.fail(std::move(m)); });
    }
    if (v.is_array() && !has_extras) {
        auto const& array = v.get_array();
        // Without an extras row positional_count equals t.size, so every element left has a row of
        // the same index.
        if (array.size() > t.positional_count)
            return r.fail(invalid_length(array.size(), "fewer elements in array"));
        for (std::size_t i = 0; i < t.size; ++i) {
            auto const& k = t.rows[i];
            if (i < array.size()) {
                if (!k.read_value(r, array[i], k.member(k.key, out)))
                    return false;
            } else if (needed_in_array(k)) {
                // Here `i` is the place and the array's size the number of elements; short_array
                // picks between them.
                return r.fail(short_array(t, array.size(), i, name));
            }
        }
        return true;
    }
    return r.fail(invalid_type(describe(v), "struct " + std::string(name)));
}

void write_rows(Rows const& t, void const* in, Value& out)
{
    auto& object = out.emplace_object();
    object.reserve(t.size);
    // The writers only read the member they are given.
    void* record = const_cast<void*>(in);
    // Table order becomes the order of the keys in the output. The object's emplace keeps an entry
    // that already exists, so an extra named like a key written before it is dropped.
    for (std::size_t i = 0; i < t.size; ++i) {
        auto const& k = t.rows[i];
        k.write(k.member(k.key, record), k, object);
    }
}

}
