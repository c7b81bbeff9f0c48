import QtQuick
import QtQuick.Dialogs
import Zava
import Zava.App

// "数据管理": import and backup of the local data. On another device's vault there is nothing local to
// offer, and the section stays hidden.
Item {
    id: root

    implicitHeight: section.height
    height: implicitHeight
    visible: manager.local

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
    }

    FileDialog {
        id: importPicker

        objectName: "importPicker"
        fileMode: FileDialog.OpenFile
        currentFolder: manager.backupFolder
        nameFilters: [qsTr("ZIP 压缩包 (*.zip)"), qsTr("所有文件 (*)")]
        onAccepted: manager.importArchive(selectedFile)
    }

    ProgressSheet {
        run: manager.progress
    }
}
