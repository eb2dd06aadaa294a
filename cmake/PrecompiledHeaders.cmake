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

# nrv_precompile(<folder> <kind>): kind is core, widgets or tests.
function(nrv_precompile_folder folder kind)
  if(NOT NRV_PCH OR NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
    return()
  endif()
  set(headers ${NRV_PCH_CORE})
  if(kind STREQUAL "widgets" OR kind STREQUAL "tests")
    list(APPEND headers ${NRV_PCH_WIDGETS})
  endif()
  if(kind STREQUAL "tests")
    list(APPEND headers ${NRV_PCH_TESTS})
  endif()
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
      target_precompile_headers(${t} PRIVATE ${headers})
    endif()
  endforeach()
endfunction()
