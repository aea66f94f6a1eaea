// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window.h"

#include "application_setup.h"
#include "py_calls.h"
#include "runtime_builtins.h"

namespace launcher {

using host::Obj;

namespace {

constexpr long kWidth = 1270;
constexpr long kHeight = 650;

// Integer quotient towards minus infinity: a screen smaller than the window
// gives a negative start, and -247 / 2 must be -124.
long FloorHalf(long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

void PlaceAt(const Obj& ns, const Obj& window, long x, long y) {
  host::SetGlobal(ns, "StartPosY", y);
  host::SetGlobal(ns, "StartPosX", x);
  host::CallMethod(window, "setGeometry", x, y, kWidth, kHeight);
}

struct Opacity {
  const char* setting;
  double level;
};
constexpr Opacity kOpacities[] = {
    {"UseTransparacy1", 0.9},
    {"UseTransparacy2", 0.8},
    {"UseTransparacy3", 0.7},
    {"UseTransparacy4", 0.6},
};

bool Is(const Obj& ns, const char* name, const char* value) {
  return host::Equals(host::Global(ns, name), value);
}

bool IsTrue(const Obj& ns, const char* name) { return host::Global(ns, name).get() == Py_True; }

}  // namespace

void CreateMainWindow(const Obj& ns) {
  // The component, found through sys.path (its head is the program's folder).
  Obj component = host::SetGlobal(ns, "TessaryM", host::Import("TessaryM", ns));
  PumpEvents(ns, 4);

  // The style once more: importing the component may have changed it.
  RunStyleStep(ns);

  // The window itself.
  Obj window = host::SetGlobal(ns, "Tessary", host::CallMethod(component, "TessaryM"));

  // The whole screen that holds the window.
  Obj geometry =
      host::SetGlobal(ns, "ScreenGeom",
                      host::CallMethod(host::Global(ns, "QtTessaryDT"), "screenGeometry", window));
  long width =
      host::AsLong(host::SetGlobal(ns, "ScreenWidth", host::CallMethod(geometry, "width")));
  long height =
      host::AsLong(host::SetGlobal(ns, "ScreenHeight", host::CallMethod(geometry, "height")));
  host::CallMethod(window, "setGeometry", 0L, 0L, kWidth, kHeight);

  // Centred before the frameless step, the other positions after it.
  if (Is(ns, "ShowPosition", "ShowCentered")) {
    PlaceAt(ns, window, FloorHalf(width - kWidth), FloorHalf(height - kHeight));
  }
  if (IsTrue(ns, "UseWidgetMode")) {
    host::SetAttr(host::Global(ns, "QtTessary"), "IsFrameLess", true);
    Obj qt = host::Attr(host::Global(ns, "QtCore"), "Qt");
    host::CallMethod(window, "setWindowFlags", host::Attr(qt, "FramelessWindowHint"));
  }
  if (Is(ns, "ShowPosition", "ShowTopLeft")) PlaceAt(ns, window, 0, 0);
  if (Is(ns, "ShowPosition", "ShowTopRight")) PlaceAt(ns, window, width - kWidth, 0);
  if (Is(ns, "ShowPosition", "ShowBottomRight")) {
    PlaceAt(ns, window, width - kWidth, height - kHeight);
  }

  for (const Opacity& opacity : kOpacities) {
    if (Is(ns, "UseTransparacy", opacity.setting)) {
      host::CallMethod(window, "setWindowOpacity", opacity.level);
    }
  }
}

void ShowMainWindow(const Obj& ns) {
  Obj window = host::Global(ns, "Tessary");

  // The notice goes before the window comes.
  host::CallMethod(host::Global(ns, "qtDialog"), "hide");
  PumpEvents(ns, 4);
  host::CallMethod(window, "show");
  PumpEvents(ns, 2);
  host::CallMethod(window, "setGeometry", 30L, 60L, kWidth, kHeight);
  PumpEvents(ns, 4);

  if (IsTrue(ns, "HideTreeView")) {
    host::CallMethod(host::Attr(host::Attr(window, "ui"), "tabMainL"), "hide");
  }
}

}  // namespace launcher
