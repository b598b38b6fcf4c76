#pragma once

// Reading and writing typed values. Every readable type T has three functions, found
// by argument-dependent lookup in T's namespace:
//
//   bool json_read(base::json::TextReader&, T&);                               from text
//   bool json_read(base::json::ValueReader&, base::json::Value const&, T&);    from a value
//   void json_write(T const&, base::json::Value&);
//
// Records, unions and enums get them from the tables in record.hpp and union.hpp.
// A reader returns false after recording its failure in the reader.

#include <base/json/error.hpp>
#include <base/json/text_reader.hpp>
#include <base/json/value.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base::json {

class ValueReader {
public:
    bool fail(std::string message)
    {
        if (!m_failed) {
            m_failed = true;
            m_message = std::move(message);
        }
        return false;
    }
    bool failed() const { return m_failed; }
    std::string take_message() { return std::move(m_message); }

private:
    bool m_failed = false;
    std::string m_message;
};

// What a value is, as told in "invalid type" messages.
std::string describe(Value const&);

// A string-keyed map in insertion order; a repeated key keeps its first place.
template<class T> struct OrderedMap {
    using mapped_type = T;
    using entries_type = std::vector<std::pair<std::string, T>>;
    entries_type entries;

    T* find(std::string_view key)
    {
        for (auto& [k, v] : entries)
            if (k == key)
                return &v;
        return nullptr;
    }
    T const* find(std::string_view key) const { return const_cast<OrderedMap*>(this)->find(key); }
    void insert_or_assign(std::string key, T value)
    {
        if (T* existing = find(key))
            *existing = std::move(value);
        else
            entries.emplace_back(std::move(key), std::move(value));
    }
    void clear() { entries.clear(); }
    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }
    bool operator==(OrderedMap const&) const = default;
};

bool json_read(TextReader&, std::string&);
bool json_read(TextReader&, bool&);
bool json_read(TextReader&, double&);
bool json_read(TextReader&, std::int64_t&);
bool json_read(TextReader&, Value&);
bool json_read(ValueReader&, Value const&, std::string&);
bool json_read(ValueReader&, Value const&, bool&);
bool json_read(ValueReader&, Value const&, double&);
bool json_read(ValueReader&, Value const&, std::int64_t&);
bool json_read(ValueReader&, Value const&, Value&);
void json_write(std::string const&, Value&);
void json_write(bool, Value&);
void json_write(double, Value&);
void json_write(std::int64_t, Value&);
void json_write(Value const&, Value&);

template<class T> bool json_read(TextReader&, std::vector<T>&);
template<class T> bool json_read(TextReader&, std::optional<T>&);
template<class T> bool json_read(TextReader&, OrderedMap<T>&);
template<class T> bool json_read(ValueReader&, Value const&, std::vector<T>&);
template<class T> bool json_read(ValueReader&, Value const&, std::optional<T>&);
template<class T> bool json_read(ValueReader&, Value const&, OrderedMap<T>&);
template<class T> void json_write(std::vector<T> const&, Value&);
template<class T> void json_write(std::optional<T> const&, Value&);
template<class T> void json_write(OrderedMap<T> const&, Value&);

// Reads a null as absent; true when it did.
bool read_null(TextReader&);

enum class Bracket : std::uint8_t { array, object };

// The container readers share one shape: enter the budget, eat the bracket, read the
// entries, try to eat the closing bracket, and give an unplaced failure the place
// reached, as the enclosing reader would.
template<class Body> bool read_container(TextReader& r, Bracket bracket, Body&& body)
{
    if (!r.enter())
        return false;
    r.eat();
    bool ok = body();
    bool closed = bracket == Bracket::object ? r.end_object() : r.end_array();
    r.leave();
    if (!ok) {
        r.place_error();
        return false;
    }
    return closed;
}

template<class T> bool json_read(TextReader& r, std::vector<T>& out)
{
    if (r.peek_ws() != '[')
        return r.invalid_type("a sequence");
    out.clear();
    return read_container(r, Bracket::array, [&] {
        bool first = true;
        int more;
        while ((more = r.next_element(first)) == 1) {
            out.emplace_back();
            if (!json_read(r, out.back()))
                return false;
        }
        return more == 0;
    });
}

template<class T> bool json_read(TextReader& r, std::optional<T>& out)
{
    if (read_null(r)) {
        out.reset();
        return !r.failed();
    }
    out.emplace();
    return json_read(r, *out);
}

// The readers of every string-keyed map: a JSON object whose members are read in
// order into the map's insert_or_assign, which settles what a repeated key does.
template<class Map> bool read_map(TextReader& r, Map& out)
{
    using T = typename Map::mapped_type;
    if (r.peek_ws() != '{')
        return r.invalid_type("a map");
    out.clear();
    return read_container(r, Bracket::object, [&] {
        bool first = true;
        std::string_view key;
        std::string scratch;
        int more;
        while ((more = r.next_key(first, key, scratch)) == 1) {
            std::string owned(key);
            T value {};
            if (!r.colon() || !json_read(r, value))
                return false;
            out.insert_or_assign(std::move(owned), std::move(value));
        }
        return more == 0;
    });
}

template<class Map> bool read_map(ValueReader& r, Value const& v, Map& out)
{
    using T = typename Map::mapped_type;
    if (!v.is_object())
        return r.fail(invalid_type(describe(v), "a map"));
    out.clear();
    for (auto const& e : v.get_object()) {
        T value {};
        if (!json_read(r, e.value(), value))
            return false;
        out.insert_or_assign(std::string(e.key()), std::move(value));
    }
    return true;
}

template<class Map> void write_map(Map const& in, Value& out)
{
    auto& object = out.emplace_object();
    for (auto const& [k, v] : in) {
        Value element;
        json_write(v, element);
        object.emplace(k, std::move(element));
    }
}

template<class T> bool json_read(TextReader& r, OrderedMap<T>& out)
{
    return read_map(r, out);
}

template<class T> bool json_read(ValueReader& r, Value const& v, std::vector<T>& out)
{
    if (!v.is_array())
        return r.fail(invalid_type(describe(v), "a sequence"));
    out.clear();
    out.reserve(v.get_array().size());
    for (auto const& e : v.get_array()) {
        out.emplace_back();
        if (!json_read(r, e, out.back()))
            return false;
    }
    return true;
}

template<class T> bool json_read(ValueReader& r, Value const& v, std::optional<T>& out)
{
    if (v.is_null()) {
        out.reset();
        return true;
    }
    out.emplace();
    return json_read(r, v, *out);
}

template<class T> bool json_read(ValueReader& r, Value const& v, OrderedMap<T>& out)
{
    return read_map(r, v, out);
}

template<class T> void json_write(std::vector<T> const& in, Value& out)
{
    auto& array = out.emplace_array();
    array.reserve(in.size());
    for (auto const& e : in) {
        Value element;
        json_write(e, element);
        array.push_back(std::move(element));
    }
}

template<class T> void json_write(std::optional<T> const& in, Value& out)
{
    if (in)
        json_write(*in, out);
    else
        out = nullptr;
}

template<class T> void json_write(OrderedMap<T> const& in, Value& out)
{
    write_map(in, out);
}

// The entry points.
template<class T> std::expected<T, ReadError> read(std::string_view text)
{
    TextReader r(text);
    T out {};
    if (!json_read(r, out) || !r.end_of_text())
        return std::unexpected(r.take_error());
    return out;
}

template<class T> std::expected<T, ReadError> read(char const* text)
{
    return read<T>(std::string_view(text));
}

template<class T> std::expected<T, ReadError> read(std::string const& text)
{
    return read<T>(std::string_view(text));
}

template<class T> std::expected<T, ReadError> read(Value const& v)
{
    ValueReader r;
    T out {};
    if (!json_read(r, v, out))
        return std::unexpected(ReadError { r.take_message(), std::nullopt });
    return out;
}

template<class T> Value to_value(T const& t)
{
    Value v;
    json_write(t, v);
    return v;
}

template<class T> std::string to_text(T const& t)
{
    return write(to_value(t));
}

}
