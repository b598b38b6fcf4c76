#pragma once

// The executor's steps, one per kind of the command table: sessions (sessions.cpp), focus, panes
// and overlays (panes.cpp); a step that names a room is that room's `run`, which the shell forwards
// to. Each step returns the command's result.

#include <app/core/command.hpp>
#include <app/shell/root.hpp>

#include <base/json/value.hpp>

namespace commands {

// A kind's step by the command table's step column: declared here and defined in its group's file.
#define QVX_STEP(Type, wire, parse, step) QVX_STEP_##step(Type)
#define QVX_STEP_DECLARED(Type) Value operator()(C::Type&);
#define QVX_STEP_ROOM(Type, room)                                                                            \
    Value operator()(C::Type& c)                                                                             \
    {                                                                                                        \
        return r.room.run(r, c, w, cx);                                                                      \
    }
#define QVX_STEP_sessions QVX_STEP_DECLARED
#define QVX_STEP_panes QVX_STEP_DECLARED
#define QVX_STEP_schedules(Type) QVX_STEP_ROOM(Type, schedules)
#define QVX_STEP_browser(Type) QVX_STEP_ROOM(Type, tabs)
#define QVX_STEP_mcp(Type) QVX_STEP_ROOM(Type, mcp)
#define QVX_STEP_remote(Type) QVX_STEP_ROOM(Type, remote)
#define QVX_STEP_dictation(Type) QVX_STEP_ROOM(Type, dictation)
#define QVX_STEP_plugins(Type) QVX_STEP_ROOM(Type, plugins)
#define QVX_STEP_tasks(Type) QVX_STEP_ROOM(Type, tasks)
#define QVX_STEP_terminals(Type) QVX_STEP_ROOM(Type, terminals)
#define QVX_STEP_changes(Type) QVX_STEP_ROOM(Type, changes)
#define QVX_STEP_providers(Type) QVX_STEP_ROOM(Type, providers)
#define QVX_STEP_palette(Type) QVX_STEP_ROOM(Type, palette)
#define QVX_STEP_memory(Type) QVX_STEP_ROOM(Type, memory)
#define QVX_STEP_updates(Type) QVX_STEP_ROOM(Type, updates)
#define QVX_STEP_settings(Type) QVX_STEP_ROOM(Type, settings_panel)
#define QVX_STEP_composer(Type) QVX_STEP_ROOM(Type, composer)

using Value = base::json::Value;
using C = model::Command;

struct Exec {
    Root& r;
    ui::Window& w;
    RootCx& cx;

    QVX_COMMANDS(QVX_STEP)
    Value operator()(C::Invalid&);
    Value operator()(C::Unknown&);
};

#undef QVX_STEP
#undef QVX_STEP_DECLARED
#undef QVX_STEP_ROOM

}
