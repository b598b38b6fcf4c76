#include <app/browser/page_scripts.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace browser_tools {

namespace {

    using base::json::Value;

    // Installs `window.__qvx` the first time a tool script runs in a document.
    constexpr char const* helper = R"JS(
if (!window.__qvx) (function () {
  var q = { n: 0 };
  window.__qvx = q;
  q.ref = function (el) {
    var r = el.getAttribute('data-qvx-ref');
    if (!r) { r = 'ref_' + (++q.n); el.setAttribute('data-qvx-ref', r); }
    return r;
  };
  // The page's document and those of its frames of the same origin, which the tools read too.
  q.docs = function () {
    var out = [document];
    for (var i = 0; i < out.length && out.length < 50; i++) {
      var frames = out[i].querySelectorAll('iframe,frame');
      for (var j = 0; j < frames.length; j++) {
        try { var d = frames[j].contentDocument; if (d && d.body) out.push(d); } catch (e) { }
      }
    }
    return out;
  };
  q.all = function () {
    var out = [];
    q.docs().forEach(function (d) {
      var els = d.body ? d.body.getElementsByTagName('*') : [];
      for (var i = 0; i < els.length; i++) out.push(els[i]);
    });
    return out;
  };
  q.byRef = function (ref) {
    var docs = q.docs(), sel = '[data-qvx-ref="' + String(ref).replace(/"/g, '') + '"]';
    for (var i = 0; i < docs.length; i++) { var el = docs[i].querySelector(sel); if (el) return el; }
    return null;
  };
  // Where an element's frame sits in the page's viewport.
  q.offset = function (el) {
    var x = 0, y = 0, w = el.ownerDocument.defaultView;
    while (w && w !== window && w.frameElement) {
      var f = w.frameElement, r = f.getBoundingClientRect();
      x += r.left + f.clientLeft; y += r.top + f.clientTop; w = w.parent;
    }
    return { x: x, y: y };
  };
  q.shown = function (el) {
    var b = el.getBoundingClientRect();
    if (b.width <= 0 || b.height <= 0) return false;
    var s = (el.ownerDocument.defaultView || window).getComputedStyle(el);
    return s.visibility !== 'hidden' && s.display !== 'none';
  };
  q.interactive = 'a[href],button,input:not([type=hidden]),select,textarea,summary,[role=button],' +
    '[role=link],[role=tab],[role=menuitem],[role=checkbox],[role=radio],[role=switch],[role=option],' +
    '[role=combobox],[role=textbox],[role=searchbox],[contenteditable=""],[contenteditable=true],[onclick]';
  q.isInteractive = function (el) { return el.matches(q.interactive); };
  q.role = function (el) {
    var r = el.getAttribute('role');
    if (r) return r;
    var t = el.tagName;
    if (t === 'A') return 'link';
    if (t === 'BUTTON' || t === 'SUMMARY') return 'button';
    if (t === 'SELECT') return 'combobox';
    if (t === 'TEXTAREA') return 'textbox';
    if (t === 'INPUT') {
      var ty = (el.getAttribute('type') || 'text').toLowerCase();
      if (ty === 'checkbox' || ty === 'radio') return ty;
      if (ty === 'submit' || ty === 'button' || ty === 'reset' || ty === 'image') return 'button';
      if (ty === 'password') return 'password field';
      return 'textbox';
    }
    if (/^H[1-6]$/.test(t)) return 'heading';
    if (el.isContentEditable) return 'textbox';
    return t.toLowerCase();
  };
  q.clip = function (v, n) {
    var s = (v === null || v === undefined ? '' : String(v)).replace(/\s+/g, ' ').trim();
    return s.length > n ? s.slice(0, n - 1) + '\u2026' : s;
  };
  q.secret = function (el) { return el.tagName === 'INPUT' && el.type === 'password'; };
  q.name = function (el) {
    var label = el.labels && el.labels[0] ? el.labels[0].innerText : '';
    var value = !q.secret(el) && typeof el.value === 'string' ? el.value : '';
    var c = [el.getAttribute('aria-label'), el.getAttribute('alt'), label, el.getAttribute('placeholder'),
      el.getAttribute('title'), el.innerText, value, el.getAttribute('name')];
    for (var i = 0; i < c.length; i++)
      if (c[i] && String(c[i]).trim()) return q.clip(c[i], 80);
    return '';
  };
  q.line = function (el) {
    var s = q.ref(el) + ' ' + q.role(el) + ' "' + q.name(el) + '"';
    var t = el.tagName;
    var h = t === 'A' ? el.getAttribute('href') : '';
    if (h) s += ' \u2192 ' + q.clip(h, 80);
    if ((t === 'INPUT' || t === 'TEXTAREA') && el.value && !q.secret(el)) s += ' value="' + q.clip(el.value, 60) + '"';
    if ((el.type === 'checkbox' || el.type === 'radio') && el.checked) s += ' (checked)';
    if (el.disabled) s += ' (disabled)';
    return s;
  };
  q.key = function (el, k) {
    var code = k.length === 1 ? 'Key' + k.toUpperCase() : k;
    ['keydown', 'keypress', 'keyup'].forEach(function (type) {
      var o = { key: k, code: code, bubbles: true, cancelable: true };
      if (k === 'Enter') { o.keyCode = 13; o.which = 13; }
      el.dispatchEvent(new KeyboardEvent(type, o));
    });
  };
})();
)JS";

    std::string wrap(std::string const& body)
    {
        return std::string("(function () { ") + helper + "\ntry { return (" + body
            + "); } catch (e) { return 'Error: ' + e.message; } })()";
    }

    // Every "$1", "$2" ... of the body replaced by the parameter of that number.
    std::string fill(std::string_view body, std::vector<std::string> const& params)
    {
        std::string out;
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '$' && i + 1 < body.size() && body[i + 1] >= '1' && body[i + 1] <= '9') {
                auto n = std::size_t(body[i + 1] - '1');
                out += n < params.size() ? params[n] : "null";
                ++i;
            } else
                out += body[i];
        }
        return out;
    }

    constexpr char const* find_body = R"JS((function () {
  var q = window.__qvx, query = $1, lower = query.toLowerCase(), hits = [];
  var all = q.all();
  for (var i = 0; i < all.length && hits.length < 20; i++) {
    var el = all[i];
    if (!q.shown(el)) continue;
    var attrs = ['aria-label', 'placeholder', 'title', 'alt', 'name'].map(function (n) {
      return el.getAttribute(n) || '';
    }).join(' ');
    var own = [];
    for (var c = el.firstChild; c; c = c.nextSibling) if (c.nodeType === 3) own.push(c.nodeValue);
    var value = typeof el.value === 'string' && !q.secret(el) ? el.value : '';
    if ((attrs + ' ' + own.join(' ') + ' ' + value).toLowerCase().indexOf(lower) < 0) continue;
    var hit = el;
    if (!q.isInteractive(el)) { var up = el.closest('a[href],button,[role=button],[role=link],label'); if (up) hit = up; }
    if (hits.indexOf(hit) < 0) hits.push(hit);
  }
  if (!hits.length) return 'Nothing on the page matches ' + JSON.stringify(query);
  return hits.map(function (h) { return q.line(h); }).join('\n');
})())JS";

    constexpr char const* type_body = R"JS((function () {
  var q = window.__qvx, ref = $1, clear = $2, text = $3, submit = $4;
  var el = ref ? q.byRef(ref) : document.activeElement;
  if (!el || el === document.body)
    return 'Error: ' + (ref ? 'no element ' + ref + ' on the page (read the page again)' : 'no field has focus: give a ref');
  if (el.type === 'password') return "Error: typing a password is the user's to do: ask them to type it";
  el.scrollIntoView({ block: 'center', behavior: 'instant' });
  if (typeof el.focus === 'function') el.focus();
  if (el.isContentEditable) {
    if (clear) el.ownerDocument.execCommand('selectAll');
    el.ownerDocument.execCommand('insertText', false, text);
  } else if ('value' in el) {
    var proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype
      : el.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    var d = Object.getOwnPropertyDescriptor(proto, 'value');
    var v = clear ? text : el.value + text;
    if (d && d.set) d.set.call(el, v); else el.value = v;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  } else return 'Error: ' + q.line(el) + ' does not take text';
  var line = q.line(el);
  if (submit) {
    if (el.form) { if (el.form.requestSubmit) el.form.requestSubmit(); else el.form.submit(); }
    else q.key(el, 'Enter');
  }
  return 'Typed into ' + line + (submit ? ', then Enter' : '');
})())JS";

    constexpr char const* scroll_body = R"JS((function () {
  var q = window.__qvx, ref = $1, down = $2, amount = $3;
  if (ref) {
    var el = q.byRef(ref);
    if (!el) return 'Error: no element ' + ref + ' on the page';
    el.scrollIntoView({ block: 'center', behavior: 'instant' });
    return 'Scrolled ' + q.line(el) + ' into view';
  }
  var d = amount ? Math.abs(amount) : Math.round(innerHeight * 0.8);
  if (!down) d = -d;
  var se = document.scrollingElement || document.documentElement, box = se, before = se.scrollTop;
  window.scrollBy({ top: d, behavior: 'instant' });
  if (se.scrollTop === before) {
    for (var c = document.elementFromPoint(innerWidth / 2, innerHeight / 2); c; c = c.parentElement) {
      if (c.scrollHeight - c.clientHeight > 2 && /auto|scroll/.test(getComputedStyle(c).overflowY)) {
        c.scrollBy({ top: d, behavior: 'instant' });
        box = c;
        break;
      }
    }
  }
  var range = Math.max(1, box.scrollHeight - box.clientHeight);
  return 'Scrolled ' + (down ? 'down' : 'up') + '; ' + Math.round(box.scrollTop / range * 100) + '% of the way down';
})())JS";

    constexpr char const* read_body = R"JS((function () {
  var q = window.__qvx, budget = $1, all = $2, used = 0;
  var lines = [document.title + ' \u2014 ' + location.href];
  var els = q.all();
  for (var i = 0; i < els.length; i++) {
    if (used > budget) { lines.push('\u2026 (more: use find for something specific)'); break; }
    var el = els[i], line = null, t = el.tagName;
    if (q.isInteractive(el) && q.shown(el)) line = q.line(el);
    else if (/^H[1-6]$/.test(t) && q.shown(el)) line = 'heading' + t.charAt(1) + ' "' + q.clip(el.innerText, 120) + '"';
    else if (all && /^(P|LI|TD|TH|BLOCKQUOTE|PRE|FIGCAPTION|LABEL|DT|DD)$/.test(t) && q.shown(el)) {
      var text = q.clip(el.innerText, 200);
      if (text) line = 'text "' + text + '"';
    }
    if (line !== null) { lines.push(line); used += line.length + 1; }
  }
  return lines.join('\n');
})())JS";

    constexpr char const* text_body = R"JS((function () {
  var budget = $1, docs = window.__qvx.docs(), parts = [];
  docs.forEach(function (d, i) {
    var root = (i === 0 && d.querySelector('main, article, [role=main]')) || d.body;
    if (root && root.innerText) parts.push(root.innerText);
  });
  var t = parts.join('\n\n').replace(/\n{3,}/g, '\n\n').trim();
  if (t.length > budget) t = t.slice(0, budget) + '\n\u2026 (' + (t.length - budget) + ' more characters)';
  return document.title + '\n' + location.href + '\n\n' + t;
})())JS";

    constexpr char const* press_body = R"JS((function () {
  var q = window.__qvx, key = $1, el = document.activeElement || document.body;
  q.key(el, key);
  if (key === 'Enter' && el.form) { if (el.form.requestSubmit) el.form.requestSubmit(); else el.form.submit(); }
  if (key === 'Tab') {
    var list = Array.prototype.filter.call(
      document.querySelectorAll('a[href],button,input,select,textarea,[tabindex]'),
      function (e) { return !e.disabled && e.tabIndex >= 0 && q.shown(e); });
    if (list.length) { var at = list.indexOf(el); list[at < 0 ? 0 : (at + 1) % list.length].focus(); }
  }
  return 'Pressed ' + key + (el === document.body ? '' : ' on ' + q.line(el));
})())JS";

    constexpr char const* locate_body = R"JS((function () {
  var q = window.__qvx, el = q.byRef($1);
  if (!el) return 'Error: no element ' + $1 + ' on the page (read the page again)';
  el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
  var b = el.getBoundingClientRect(), o = q.offset(el);
  return JSON.stringify({ x: o.x + b.left + b.width / 2, y: o.y + b.top + b.height / 2, line: q.line(el) });
})())JS";

    constexpr char const* describe_body = R"JS((function () {
  var q = window.__qvx, el = document.elementFromPoint($1, $2);
  return JSON.stringify({ x: $1, y: $2, line: el ? q.line(el) : 'nothing' });
})())JS";

    constexpr char const* drag_body = R"JS((function () {
  var pts = $1;
  function at(p) { return document.elementFromPoint(p[0], p[1]) || document.body; }
  function opts(p, b) {
    return { bubbles: true, cancelable: true, view: window, clientX: p[0], clientY: p[1], buttons: b,
      pointerType: 'mouse', isPrimary: true };
  }
  var first = at(pts[0]);
  first.dispatchEvent(new PointerEvent('pointerdown', opts(pts[0], 1)));
  first.dispatchEvent(new MouseEvent('mousedown', opts(pts[0], 1)));
  for (var i = 1; i < pts.length; i++) {
    var t = at(pts[i]);
    t.dispatchEvent(new PointerEvent('pointermove', opts(pts[i], 1)));
    t.dispatchEvent(new MouseEvent('mousemove', opts(pts[i], 1)));
  }
  var lp = pts[pts.length - 1], last = at(lp);
  last.dispatchEvent(new PointerEvent('pointerup', opts(lp, 0)));
  last.dispatchEvent(new MouseEvent('mouseup', opts(lp, 0)));
  if (pts.length === 1) last.click();
  return 'done';
})())JS";

    constexpr char const* javascript_wrapper = R"JS((function () {
  var v, out;
  try { v = (function () { $1 })(); } catch (e) { return 'Error: ' + e.message; }
  if (v !== null && v !== undefined && typeof v.then === 'function')
    out = 'A promise (not awaited): return a value, or read it again later';
  else if (typeof v === 'string') out = v;
  else {
    try { out = JSON.stringify(v); } catch (e) { out = String(v); }
    if (out === undefined) out = 'undefined';
  }
  return out.length > 20000 ? out.slice(0, 20000) + '\u2026' : out;
})())JS";

    std::optional<double> number_in(Value const& v)
    {
        if (v.is_int64())
            return double(v.as_int64());
        if (v.is_uint64())
            return double(v.as_uint64());
        if (v.is_double())
            return std::isfinite(v.as_double()) ? std::optional(v.as_double()) : std::nullopt;
        if (v.is_string()) {
            auto t = base::text::trim(std::string_view(v.as_string()));
            double d = 0;
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
            if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(d))
                return std::nullopt;
            return d;
        }
        return std::nullopt;
    }

    Value const* member(Value const& args, std::string_view key)
    {
        return args.is_object() ? args.as_object().if_contains(key) : nullptr;
    }

    std::optional<double> json_number(Value const& args, std::string_view key)
    {
        auto const* v = member(args, key);
        if (!v || !(v->is_number()))
            return std::nullopt;
        return v->to_number<double>();
    }

    bool flag(Value const& args, std::string_view key)
    {
        auto const* v = member(args, key);
        return v && v->is_bool() && v->as_bool();
    }

    bool is_text(Value const& args, std::string_view key, std::string_view want)
    {
        auto const* v = member(args, key);
        return v && v->is_string() && v->as_string() == want;
    }

    std::string ref_literal(Value const& args)
    {
        auto ref = arg_str(args, "ref");
        return ref ? js(*ref) : "null";
    }

    std::string budget(Value const& args, double low, double fallback)
    {
        auto n = json_number(args, "max_chars");
        double b = n ? std::trunc(std::clamp(*n, low, 200000.0)) : fallback;
        return std::to_string(std::int64_t(b));
    }

}

std::string js(std::string_view text)
{
    std::string out;
    base::json::write_string_to(out, text);
    return out;
}

std::string number(double d)
{
    if (!std::isfinite(d))
        return "null";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : "null";
}

std::optional<std::string> arg_str(Value const& args, std::string_view key)
{
    auto const* v = member(args, key);
    if (!v || !v->is_string() || v->as_string().empty())
        return std::nullopt;
    return std::string(v->as_string());
}

std::optional<Point> point_of(Value const& v)
{
    if (v.is_array()) {
        auto const& a = v.as_array();
        if (a.size() < 2)
            return std::nullopt;
        auto x = number_in(a[0]), y = number_in(a[1]);
        if (x && y)
            return Point { *x, *y };
        return std::nullopt;
    }
    if (v.is_object()) {
        auto const* x = v.as_object().if_contains("x");
        auto const* y = v.as_object().if_contains("y");
        if (!x || !y)
            return std::nullopt;
        auto nx = number_in(*x), ny = number_in(*y);
        if (nx && ny)
            return Point { *nx, *ny };
    }
    return std::nullopt;
}

std::optional<Point> point(Value const& args)
{
    auto const* x = member(args, "x");
    auto const* y = member(args, "y");
    if (x && y) {
        auto nx = number_in(*x), ny = number_in(*y);
        if (nx && ny)
            return Point { *nx, *ny };
    }
    for (auto key : { "coordinate", "coordinates", "point", "position" })
        if (auto const* v = member(args, key))
            if (auto p = point_of(*v))
                return p;
    return std::nullopt;
}

std::optional<std::string> page_script(std::string_view tool, Value const& args)
{
    if (tool == "find")
        return wrap(fill(find_body, { js(arg_str(args, "query").value_or("")) }));
    if (tool == "type")
        return wrap(fill(type_body,
            { ref_literal(args), flag(args, "clear") ? "true" : "false",
                js(arg_str(args, "text").value_or("")), flag(args, "submit") ? "true" : "false" }));
    if (tool == "scroll") {
        auto amount = json_number(args, "amount");
        return wrap(fill(scroll_body,
            { ref_literal(args), is_text(args, "direction", "up") ? "false" : "true",
                amount ? number(*amount) : "null" }));
    }
    if (tool == "read_page")
        return wrap(fill(
            read_body, { budget(args, 1000, 30000), is_text(args, "filter", "all") ? "true" : "false" }));
    if (tool == "get_page_text")
        return wrap(fill(text_body, { budget(args, 500, 20000) }));
    if (tool == "press_key")
        return wrap(fill(press_body, { js(arg_str(args, "key").value_or("Enter")) }));
    return std::nullopt;
}

std::string locate_script(std::string_view ref)
{
    return wrap(fill(locate_body, { js(ref) }));
}

std::string describe_script(double x, double y)
{
    return wrap(fill(describe_body, { number(x), number(y) }));
}

std::string drag_script(std::vector<Point> const& points)
{
    std::string list = "[";
    for (auto const& p : points) {
        if (list.size() > 1)
            list += ',';
        list += '[' + number(p.x) + ',' + number(p.y) + ']';
    }
    list += ']';
    return wrap(fill(drag_body, { list }));
}

std::string javascript_script(std::string_view code, bool statements)
{
    std::string body = statements ? std::string(code) + "\n" : "return (" + std::string(code) + "\n);";
    // The agent's code goes in whole: no "$n" of it is read as a parameter.
    std::string_view w(javascript_wrapper);
    auto at = w.find("$1");
    return std::string(w.substr(0, at)) + body + std::string(w.substr(at + 2));
}

base::Expected<std::string> decode(std::string_view answer)
{
    std::string text;
    auto parsed = base::json::parse(answer);
    if (!parsed) {
        if (base::text::trim(answer).empty())
            return std::unexpected(base::Error(base::ErrorKind::not_found, {}, "the page did not answer"));
        text = std::string(answer);
    } else if (parsed->is_string())
        text = std::string(parsed->as_string());
    else
        text = base::json::write(*parsed);
    if (text.starts_with("Error: "))
        return std::unexpected(base::Error(base::ErrorKind::refused, {}, text.substr(7)));
    return text;
}

}
