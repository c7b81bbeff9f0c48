# Shared components: QML files and their C++ classes, relative to src/ui.
list(APPEND ZAVA_COMPONENT_QML
)
list(APPEND ZAVA_COMPONENT_SOURCES
)
