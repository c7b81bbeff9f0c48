# Shared components: QML files and their C++ classes, relative to src/ui.
list(APPEND ZAVA_COMPONENT_QML
    components/Theme.qml
    components/Sheets.qml
    components/StyledText.qml
    components/Icon.qml
    components/IconButton.qml
    components/FocusRing.qml
    components/Card.qml
    components/SheetButton.qml
    components/ModalSheet.qml
    components/ConfirmSheet.qml
    components/OptionPickerSheet.qml
    components/TextInputSheet.qml
    components/PopupMenu.qml
    components/ContextMenu.qml
    components/PopupPanel.qml
    components/ToastHost.qml
    components/SwipeActions.qml
    components/SettingsSection.qml
    components/SettingsRow.qml
    components/HeaderBar.qml
    components/BusyRing.qml
    components/FilePicker.qml
    components/FilePickerDialog.qml
)
list(APPEND ZAVA_COMPONENT_SOURCES
    components/Toasts.h
    components/Toasts.cpp
    components/ReturnKeyClicks.h
    components/ReturnKeyClicks.cpp
    components/FilePickerRules.h
    components/FilePickerRules.cpp
)
set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/Theme.qml
    ${CMAKE_CURRENT_LIST_DIR}/Sheets.qml
    PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
# The generated type registrations include the headers by file name.
include_directories(${CMAKE_CURRENT_LIST_DIR})
