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

# nrv_precompile_folder(<folder>): every library and program of the folder
# gets the headers it can see: the test framework for the tests (with
# widgets for the tests of windows), widgets for what links Qt Widgets, the
# core set otherwise.
function(nrv_precompile_folder folder)
  if(NOT NRV_PCH OR NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
    return()
  endif()
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    # Making the precompiled header costs about as much as compiling three
    # files; a target with fewer files than this parses its headers itself.
    get_target_property(sources ${t} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS 4)
      continue()
    endif()
    get_target_property(links ${t} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    set(headers ${NRV_PCH_CORE})
    if("nrv_testmain_widgets" IN_LIST links)
      list(APPEND headers ${NRV_PCH_WIDGETS} ${NRV_PCH_TESTS})
    elseif("nrv_testmain_core" IN_LIST links OR t STREQUAL "nrv_testsupport")
      list(APPEND headers ${NRV_PCH_TESTS})
    elseif("Qt6::Widgets" IN_LIST links OR "nrv_app" IN_LIST links OR "nrv_progress" IN_LIST links)
      list(APPEND headers ${NRV_PCH_WIDGETS})
    endif()
    target_precompile_headers(${t} PRIVATE ${headers})
  endforeach()
endfunction()
