#include "application_setup.h"

#include "py_calls.h"

namespace launcher {

using host::Obj;

void SetUpApplication(const Obj& ns) {
  // The runtime's default text encoding is UTF-8 already and cannot be
  // changed, so there is nothing to set before the toolkit starts.
  Obj widgets = host::Global(ns, "QtWidgets");
  Obj argv = host::Attr(host::Global(ns, "sys"), "argv");
  Obj app = host::SetGlobal(ns, "QtTessary", host::CallMethod(widgets, "QApplication", argv));
  host::SetGlobal(ns, "QtTessaryDT", host::CallMethod(app, "desktop"));
  host::CallMethod(app, "setApplicationName", "Tessary");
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
