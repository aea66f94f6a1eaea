// SPDX-License-Identifier: GPL-3.0-or-later
#include "application_setup.h"

#include <string>

#include "py_calls.h"

namespace launcher {

using host::Obj;

namespace {

// The sizes of the application's icon, in the hicolor layout of the folder
// "icons" beside the program: icons/<size>x<size>/apps/tessary.png.  The
// build puts the images there; the package links the folder to the
// system's hicolor theme, where the desktop's menu finds them too.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Every window of the application, the main window included, gets the
// icon.  An image that is missing is left out; without any, the toolkit's
// default stays: an icon is no reason to refuse to start.
void SetApplicationIcon(const Obj& ns, const Obj& app) {
  Obj qt_core = host::Global(ns, "QtCore");
  Obj folder = host::CallMethod(host::Attr(qt_core, "QCoreApplication"), "applicationDirPath");
  Obj file_exists = host::Attr(host::Attr(qt_core, "QFileInfo"), "exists");
  Obj icon = host::CallMethod(host::Global(ns, "QtGui"), "QIcon");
  for (int size : kIconSizes) {
    std::string side = std::to_string(size);
    std::string name = "/icons/" + side + "x" + side + "/apps/tessary.png";
    Obj path = host::Check(PyUnicode_Concat(folder.get(), host::ToPy(name).get()));
    if (!host::IsTrue(host::Call(file_exists, path))) continue;
    host::CallMethod(icon, "addFile", path, host::CallMethod(qt_core, "QSize", size, size));
  }
  if (!host::IsTrue(host::CallMethod(icon, "isNull"))) {
    host::CallMethod(app, "setWindowIcon", icon);
  }
}

}  // namespace

void CreateApplication(const Obj& ns) {
  // Sizes in the toolkit's units then follow the screen's scale: the
  // 1270 x 650 window and its text keep their size on a high-DPI screen.
  Obj qt_core = host::Global(ns, "QtCore");
  Obj core_application = host::Attr(qt_core, "QCoreApplication");
  Obj qt = host::Attr(qt_core, "Qt");
  for (const char* attribute : {"AA_EnableHighDpiScaling", "AA_UseHighDpiPixmaps"}) {
    host::CallMethod(core_application, "setAttribute", host::Attr(qt, attribute), true);
  }
  // The runtime's default text encoding is UTF-8 already and cannot be
  // changed, so there is nothing to set before the toolkit starts.
  Obj argv = host::Attr(host::Global(ns, "sys"), "argv");
  host::SetGlobal(ns, "QtTessary",
                  host::CallMethod(host::Global(ns, "QtWidgets"), "QApplication", argv));
}

void SetUpApplication(const Obj& ns) {
  Obj app = host::Global(ns, "QtTessary");
  host::SetGlobal(ns, "QtTessaryDT", host::CallMethod(app, "desktop"));
  // The name is the class part of the windows' WM_CLASS, which the desktop
  // entry's StartupWMClass names; the desktop file name ties the windows to
  // that entry where the window system asks for it.
  host::CallMethod(app, "setApplicationName", "Tessary");
  host::CallMethod(app, "setDesktopFileName", "tessary");
  SetApplicationIcon(ns, app);
  RunStyleStep(ns);
  host::SetGlobal(ns, "CurrentPalette", host::CallMethod(app, "palette"));
}

void RunStyleStep(const Obj& ns) {
  Obj mode = host::Global(ns, "StyleMode");
  if (host::Equals(mode, "kde")) return;
  Obj factory = host::Attr(host::Global(ns, "QtWidgets"), "QStyleFactory");
  Obj style = host::CallMethod(factory, "create", mode);
  host::CallMethod(host::Global(ns, "QtTessary"), "setStyle", style);
}

void PumpEvents(const Obj& ns, int count) {
  Obj process_events =
      host::Attr(host::Attr(host::Global(ns, "QtWidgets"), "QApplication"), "processEvents");
  for (int i = 0; i < count; ++i) host::Call(process_events);
}

void ShowStartupNotice(const Obj& ns) {
  Obj widgets = host::Global(ns, "QtWidgets");
  Obj label = host::SetGlobal(ns, "qtLabel",
                              host::CallMethod(widgets, "QLabel", "Starting Tessary............"));
  Obj dialog = host::SetGlobal(ns, "qtDialog", host::CallMethod(widgets, "QDialog"));
  host::CallMethod(dialog, "setFixedHeight", 48);
  host::CallMethod(dialog, "setFixedWidth", 650);
  Obj layout = host::SetGlobal(ns, "qtLayout", host::CallMethod(widgets, "QFormLayout"));
  host::CallMethod(layout, "addRow", label);
  host::CallMethod(dialog, "setLayout", layout);
  // Not modal: the launcher goes on working while the notice is up.
  Obj non_modal = host::Attr(host::Attr(host::Global(ns, "QtCore"), "Qt"), "NonModal");
  host::CallMethod(dialog, "setWindowModality", non_modal);
  host::CallMethod(dialog, "show");
  PumpEvents(ns, 4);
}

}  // namespace launcher
