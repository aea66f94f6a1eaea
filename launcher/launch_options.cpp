// SPDX-License-Identifier: GPL-3.0-or-later
#include "launch_options.h"

#include <string>

#include "py_calls.h"
#include "runtime_builtins.h"

namespace launcher {

using host::Obj;

namespace {

// One option of the command line: the whole item, compared with its case,
// stores `value` (True when null) into the setting.
struct OptionRow {
  const char* option;
  const char* setting;
  const char* value;
};

constexpr OptionRow kOptions[] = {
    {"--UseDarkTheme", "UseDarkTheme", nullptr},
    {"--UseWidgetMode", "UseWidgetMode", nullptr},
    {"--ShowTopRight", "ShowPosition", "ShowTopRight"},
    {"--ShowBottomRight", "ShowPosition", "ShowBottomRight"},
    {"--ShowTopLeft", "ShowPosition", "ShowTopLeft"},
    {"--ShowCentered", "ShowPosition", "ShowCentered"},
    {"--UseTransparacy1", "UseTransparacy", "UseTransparacy1"},
    {"--UseTransparacy2", "UseTransparacy", "UseTransparacy2"},
    {"--UseTransparacy3", "UseTransparacy", "UseTransparacy3"},
    {"--UseTransparacy4", "UseTransparacy", "UseTransparacy4"},
    {"--HideTreeView", "HideTreeView", nullptr},
    {"--fusion", "StyleMode", "fusion"},
    {"--gtk2", "StyleMode", "gtk2"},
    {"--kde", "StyleMode", "kde"},
    // Start-up failures shown in a message box as well (the desktop entry
    // passes it: started from a menu, nobody reads standard error).
    {"--ShowErrors", "ShowErrors", nullptr},
    // The usage text or the version, printed instead of starting.
    {"--help", "InfoRequest", "usage"},
    {"--version", "InfoRequest", "version"},
    // With --Sync=: notes that other devices moved to the trash are moved
    // here too, however many they are.
    {"--AllowTrash", "AllowTrash", nullptr},
};

// Options that take a value after "=": the rest of the item is stored.
struct ValueOptionRow {
  const char* prefix;
  const char* setting;
};

constexpr ValueOptionRow kValueOptions[] = {
    // --Export=FORMAT:FOLDER: the notes written into a folder, no window.
    {"--Export=", "ExportRequest"},
    // --Sync=FOLDER: one sync run with a folder or WebDAV address, no window.
    {"--Sync=", "SyncRequest"},
};

// Any item with ".db" or ".DB" after its first character names the
// database, whatever follows it; lower case is tried first.
constexpr const char* kDatabaseMarks[] = {".db", ".DB"};

void ApplyOption(const Obj& ns, const Obj& item) {
  for (const OptionRow& row : kOptions) {
    if (host::Equals(item, row.option)) {
      host::SetGlobal(ns, row.setting, row.value ? host::ToPy(row.value) : host::ToPy(true));
      return;
    }
  }
  for (const ValueOptionRow& row : kValueOptions) {
    if (host::IsTrue(host::CallMethod(item, "startswith", row.prefix))) {
      Obj length = host::ToPy(static_cast<long>(std::char_traits<char>::length(row.prefix)));
      Obj rest = host::Check(PyObject_GetItem(
          item.get(), host::Check(PySlice_New(length.get(), nullptr, nullptr)).get()));
      host::SetGlobal(ns, row.setting, rest);
      return;
    }
  }
  for (const char* mark : kDatabaseMarks) {
    if (host::AsLong(host::CallMethod(item, "find", mark)) > 0) {
      host::SetGlobal(ns, "DBName", item);
      return;
    }
  }
}

// `from PyQt5 import name`: a missing member is an ImportError that names it.
void BindFromPackage(const Obj& ns, const Obj& package, const char* name) {
  PyObject* member = PyObject_GetAttrString(package.get(), name);
  if (member == nullptr) {
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
      PyErr_Format(PyExc_ImportError, "cannot import name %s", name);
    }
    throw host::ErrorPending{};
  }
  host::SetGlobal(ns, name, Obj::Steal(member));
}

}  // namespace

void ImportModules(const Obj& ns) {
  host::SetGlobal(ns, "sys", host::Import("sys", ns));
  // The bindings' sip module lives inside their package on this platform.
  host::SetGlobal(ns, "sip", host::Import("PyQt5.sip", ns, {"sip"}));
  Obj package = host::Import("PyQt5", ns, {"QtCore", "QtGui", "QtWidgets"});
  for (const char* name : {"QtCore", "QtGui", "QtWidgets"}) BindFromPackage(ns, package, name);
}

void ReadLaunchOptions(const Obj& ns) {
  host::SetGlobal(ns, "StyleMode", "fusion");
  host::SetGlobal(ns, "UseDarkTheme", false);
  host::SetGlobal(ns, "UseWidgetMode", false);
  host::SetGlobal(ns, "HideTreeView", false);
  host::SetGlobal(ns, "UseTransparacy", "");
  host::SetGlobal(ns, "ShowPosition", "ShowCentered");
  host::SetGlobal(ns, "ShowErrors", false);
  host::SetGlobal(ns, "ExportRequest", host::None());
  host::SetGlobal(ns, "InfoRequest", host::None());
  host::SetGlobal(ns, "SyncRequest", host::None());
  host::SetGlobal(ns, "AllowTrash", false);

  host::ForEach(host::Attr(host::Global(ns, "sys"), "argv"), [&](Obj item) {
    host::SetGlobal(ns, "StartOption", item);
    ApplyOption(ns, item);
    return true;
  });
}

}  // namespace launcher
