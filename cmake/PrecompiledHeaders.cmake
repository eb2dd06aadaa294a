# Precompiled headers: most of a translation unit's compile time here is
# spent parsing the same Qt, standard library and GoogleTest headers, so
# each target parses them once. Nothing relies on them: every file still
# includes what it uses, and NRV_PCH=OFF builds the same tree without them.
option(NRV_PCH "Precompile the Qt, standard library and test framework headers" ON)

set(NRV_PCH_CORE
  <algorithm> <array> <cstdint> <cstring> <functional> <memory> <optional> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject>
  <QString> <QStringList> <QVariant>)
set(NRV_PCH_WIDGETS
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QHeaderView> <QLabel> <QLineEdit>
  <QMenu> <QPushButton> <QTabWidget> <QTableView> <QVBoxLayout> <QWidget>)
set(NRV_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h> <QTemporaryDir> <QTest>)

# nrv_precompile(<target> [WIDGETS] [TESTS]): the target gets the core set,
# with the widgets set for what uses Qt Widgets and the test framework for
# the tests. Called by the recipes of the libraries and of the tests.
function(nrv_precompile target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "WIDGETS;TESTS" "" "")
  if(NOT NRV_PCH)
    return()
  endif()
  # Making the precompiled header costs about as much as compiling three
  # files; a target with fewer files than this parses its headers itself.
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count LESS 4)
    return()
  endif()
  set(headers ${NRV_PCH_CORE})
  if(ARG_WIDGETS)
    list(APPEND headers ${NRV_PCH_WIDGETS})
  endif()
  if(ARG_TESTS)
    list(APPEND headers ${NRV_PCH_TESTS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
