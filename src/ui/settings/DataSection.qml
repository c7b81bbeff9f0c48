import QtQuick
import Zava
import Zava.App

// "数据管理": import and backup of the local data; on another device's vault, its migration onto this one.
Item {
    id: root

    implicitHeight: section.height
    height: implicitHeight

    DataManagement {
        id: manager

        objectName: "dataManagement"
        restartHost: RestartHost
    }

    SettingsSection {
        id: section

        width: root.width
        title: qsTr("数据管理")

        SettingsRow {
            objectName: "importRow"
            visible: manager.local
            label: qsTr("数据导入")
            value: qsTr("导入")
            action: () => importPicker.open()
        }

        SettingsRow {
            objectName: "backupRow"
            visible: manager.local
            label: qsTr("数据备份")
            value: qsTr("备份")
            action: () => manager.backup()
        }

        SettingsRow {
            objectName: "migrateRow"
            visible: !manager.local
            label: qsTr("数据迁移")
            description: qsTr("迁移远程数据到本地")
            value: qsTr("迁移")
            action: () => Sheets.confirm(root, qsTr("重要：迁移远程数据到本地，将覆盖本地原有数据！"), () => manager.migrate(), true)
        }
    }

    FilePicker {
        id: importPicker

        objectName: "importPicker"
        currentFolder: manager.backupFolder
        nameFilters: [qsTr("ZIP 压缩包 (*.zip)"), qsTr("所有文件 (*)")]
        // Nothing is replaced before the user has said yes to that very archive.
        onAccepted: selectedFile => Sheets.confirm(root, manager.importWarning(selectedFile), () => manager.importArchive(selectedFile), true)
    }

    ProgressSheet {
        run: manager.progress
    }
}
