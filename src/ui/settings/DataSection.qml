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

    PasswordTransfer {
        id: transfer

        objectName: "passwordTransfer"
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
            objectName: "importPasswordsRow"
            visible: manager.local
            label: qsTr("从其他应用导入")
            description: qsTr("浏览器、KeePass、Bitwarden、1Password 导出的文件")
            value: qsTr("选择文件")
            action: () => passwordPicker.open()
        }

        SettingsRow {
            objectName: "exportCsvRow"
            visible: manager.local
            label: qsTr("导出为 CSV")
            value: qsTr("导出")
            action: () => Sheets.confirm(root, qsTr("导出的 CSV 文件没有加密：任何拿到它的人都能读到您的全部密码。导入到其他应用后请立即删除它。确定导出到下载文件夹？"), () => transfer.exportCsv(), true)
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

    FilePicker {
        id: passwordPicker

        objectName: "passwordPicker"
        currentFolder: manager.backupFolder
        nameFilters: [qsTr("导出文件 (*.csv *.json *.xml)"), qsTr("所有文件 (*)")]
        onAccepted: selectedFile => {
            transfer.preview(selectedFile)
            Sheets.open(root, importSheet, { transfer: transfer })
        }
    }

    Component {
        id: importSheet

        PasswordImportSheet {}
    }

    ProgressSheet {
        run: manager.progress
    }
}
