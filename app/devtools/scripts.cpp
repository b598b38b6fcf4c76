// The page scripts: evaluation with its object store and remote objects, the wheel turn and the
// text insertion.

#include <app/devtools/cdp.hpp>
#include <app/devtools/params.hpp>

#include <charconv>
#include <cmath>

namespace cdp {

using base::json::Value;
using params::flag;
using params::text;

namespace {

    // What every evaluation starts with: the world's object store and the remote-object forms.
    std::string prelude(std::int64_t context)
    {
        std::string ctx = std::to_string(context);
        return R"JS(const R = (globalThis[Symbol.for("velquin.devtools")] ??= { n: 0, objects: {} });
const subtype = (v) => {
  if (v === null) return "null";
  if (Array.isArray(v)) return "array";
  if (typeof Node !== "undefined" && v instanceof Node) return "node";
  if (v instanceof Error) return "error";
  if (v instanceof RegExp) return "regexp";
  if (v instanceof Date) return "date";
  if (v instanceof Map) return "map";
  if (v instanceof Set) return "set";
  if (v instanceof Promise) return "promise";
  return undefined;
};
const describe = (v) => {
  try {
    if (v instanceof Error) return v.name + ": " + v.message + (v.stack ? "\n" + v.stack : "");
    if (typeof Node !== "undefined" && v instanceof Node) return v.nodeName.toLowerCase() + (v.id ? "#" + v.id : "");
    if (typeof v === "function") return String(v).slice(0, 300);
    if (Array.isArray(v)) return "Array(" + v.length + ")";
    return (v && v.constructor && v.constructor.name) || "Object";
  } catch (e) { return "Object"; }
};
const remote = (v, byValue) => {
  const t = typeof v;
  if (t === "undefined") return { type: "undefined" };
  if (v === null) return { type: "object", subtype: "null", value: null };
  if (t === "number") {
    if (Number.isFinite(v) && !Object.is(v, -0)) return { type: "number", value: v, description: String(v) };
    return { type: "number", unserializableValue: Object.is(v, -0) ? "-0" : String(v), description: String(v) };
  }
  if (t === "string" || t === "boolean") return { type: t, value: v };
  if (t === "bigint") return { type: "bigint", unserializableValue: v + "n", description: v + "n" };
  if (t === "object" && byValue) {
    const j = JSON.stringify(v);
    return { type: "object", subtype: subtype(v), value: j === undefined ? null : JSON.parse(j) };
  }
  const n = ++R.n;
  R.objects[String(n)] = v;
  let className = "Object";
  try { className = (v && v.constructor && v.constructor.name) || "Object"; } catch (e) {}
  return { type: t, subtype: subtype(v), className, description: describe(v), objectId: ")JS"
            + ctx + R"JS(." + n };
};
const thrown = (e) => {
  const r = remote(e, false);
  return { result: r, exceptionDetails: { exceptionId: 1, text: "Uncaught", lineNumber: 0, columnNumber: 0, exception: r } };
};
const object = (id) => {
  const s = String(id);
  const k = s.slice(s.lastIndexOf(".") + 1);
  if (!Object.prototype.hasOwnProperty.call(R.objects, k)) throw new Error("Could not find object with given id");
  return R.objects[k];
};
)JS";
    }

    std::string finish(Value const& params)
    {
        std::string await = flag(params, "awaitPromise") ? "true" : "false";
        std::string by_value = flag(params, "returnByValue") ? "true" : "false";
        return "  if (" + await + " && v && typeof v.then === \"function\") v = await v;\n"
            + "  return JSON.stringify({ result: remote(v, " + by_value + ") });\n"
            + "} catch (e) {\n  return JSON.stringify(thrown(e));\n}\n";
    }

}

std::string evaluate_script(Value const& params, std::int64_t context)
{
    auto expression = text(params, "expression").value_or("undefined");
    return prelude(context) + "try {\n  let v = (\n" + expression + "\n);\n" + finish(params);
}

std::string call_script(Value const& params, std::int64_t context)
{
    auto declaration = text(params, "functionDeclaration").value_or("function () {}");
    auto object_id = text(params, "objectId");
    std::string id = object_id ? base::json::write(Value(*object_id)) : "null";
    std::string args = "[]";
    if (auto const* o = params.if_object())
        if (auto const* a = o->if_contains("arguments"); a && a->is_array())
            args = base::json::write(*a);
    return prelude(context) + R"JS(const decode = (a) => {
  if (a === undefined || a === null) return undefined;
  if (Object.prototype.hasOwnProperty.call(a, "objectId")) return object(a.objectId);
  if (Object.prototype.hasOwnProperty.call(a, "unserializableValue")) {
    const u = String(a.unserializableValue);
    return u.endsWith("n") ? BigInt(u.slice(0, -1)) : Number(u);
  }
  return a.value;
};
try {
  const self = )JS"
        + id + " === null ? undefined : object(" + id + ");\n  const args = (" + args
        + ").map(decode);\n  let v = (\n" + declaration + "\n).apply(self, args);\n" + finish(params);
}

std::string plain_number(double v)
{
    if (!std::isfinite(v))
        return "0";
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::int64_t(v));
        return std::string(buf, end);
    }
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, end);
}

std::string wheel_script(double x, double y, double dx, double dy)
{
    return R"JS(((x, y, dx, dy) => {
  const el = document.elementFromPoint(x, y) || document.scrollingElement || document.documentElement;
  if (!el) return "page";
  const ev = new WheelEvent("wheel", { deltaX: dx, deltaY: dy, deltaMode: 0, clientX: x, clientY: y,
    bubbles: true, cancelable: true, composed: true, view: window });
  if (!el.dispatchEvent(ev)) return "taken";
  const scrolls = (e) => {
    const s = getComputedStyle(e);
    const can = /^(auto|scroll|overlay)$/;
    return (dy !== 0 && can.test(s.overflowY) && e.scrollHeight > e.clientHeight)
      || (dx !== 0 && can.test(s.overflowX) && e.scrollWidth > e.clientWidth);
  };
  let e = el;
  while (e && e !== document.body && e !== document.documentElement) {
    if (e.nodeType === 1 && scrolls(e)) { e.scrollBy({ left: dx, top: dy, behavior: "instant" }); return "box"; }
    const p = e.parentElement || (e.parentNode && e.parentNode.host) || null;
    e = p;
  }
  window.scrollBy({ left: dx, top: dy, behavior: "instant" });
  return "page";
})()JS" + plain_number(x)
        + ", " + plain_number(y) + ", " + plain_number(dx) + ", " + plain_number(dy) + ")";
}

std::string insert_script(std::string const& t)
{
    return R"JS(((text) => {
  if (document.execCommand && document.execCommand("insertText", false, text)) return "command";
  const el = document.activeElement;
  if (!el || typeof el.value !== "string") return "none";
  try {
    el.setRangeText(text, el.selectionStart ?? el.value.length, el.selectionEnd ?? el.value.length, "end");
  } catch (e) {
    el.value += text;
  }
  el.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
  return "field";
})()JS" + base::json::write(Value(t))
        + ")";
}

}
