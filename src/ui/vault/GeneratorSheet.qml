import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava

// The generator's options on this device, with a sample by them. "使用" keeps the options and hands the sample
// to the account editor; "取消" keeps neither.
ModalSheet {
    id: sheet

    property var applyAction: null

    objectName: "generatorSheet"
    title: qsTr("密码生成器")
    confirmLabel: qsTr("使用")
    confirmAction: function () {
        generator.save();
        if (typeof applyAction === "function")
            applyAction(generator.preview);
        sheet.done(true);
    }

    GeneratorModel {
        id: generator
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(10)

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            implicitHeight: Math.max(Theme.px(52), sample.implicitHeight + Theme.px(16))
            radius: Theme.px(6)
            color: Theme.canvas

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.px(12)
                anchors.rightMargin: Theme.px(4)

                Text {
                    id: sample

                    objectName: "generatorPreview"
                    Layout.fillWidth: true
                    text: generator.preview
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: Math.round(Theme.px(17))
                    color: Theme.strongText
                }

                IconButton {
                    objectName: "regenerate"
                    icon.name: "refresh"
                    icon.color: Theme.accent
                    onClicked: generator.regenerate()
                }
            }
        }

        ChoiceChips {
            objectName: "generatorMode"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            namePrefix: "mode"
            names: [qsTr("默认"), qsTr("自定义字符"), qsTr("密码短语")]
            current: generator.mode
            onChosen: index => generator.mode = index
        }

        StyledText {
            objectName: "classicNote"
            visible: generator.mode === 0
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            text: qsTr("12 位：4 个字母、4 个数字、4 个符号")
            textStyle: Theme.bodySmall
            color: Theme.mutedText
            wrapMode: Text.Wrap
        }

        ColumnLayout {
            objectName: "characterOptions"
            visible: generator.mode === 1
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            spacing: 0

            CountSlider {
                objectName: "lengthSlider"
                Layout.fillWidth: true
                label: qsTr("长度")
                from: generator.minLength
                to: generator.maxLength
                value: generator.length
                onMoved: value => generator.length = value
            }
            OptionSwitch {
                objectName: "lowerSwitch"
                Layout.fillWidth: true
                label: qsTr("小写字母 a-z")
                on: generator.lower
                onToggledTo: value => generator.lower = value
            }
            OptionSwitch {
                objectName: "upperSwitch"
                Layout.fillWidth: true
                label: qsTr("大写字母 A-Z")
                on: generator.upper
                onToggledTo: value => generator.upper = value
            }
            OptionSwitch {
                objectName: "digitsSwitch"
                Layout.fillWidth: true
                label: qsTr("数字 0-9")
                on: generator.digits
                onToggledTo: value => generator.digits = value
            }
            OptionSwitch {
                objectName: "symbolsSwitch"
                Layout.fillWidth: true
                label: qsTr("符号 !@#$…")
                on: generator.symbols
                onToggledTo: value => generator.symbols = value
            }
            OptionSwitch {
                objectName: "lookAlikesSwitch"
                Layout.fillWidth: true
                label: qsTr("排除易混字符 0 O o 1 l I")
                on: generator.noLookAlikes
                onToggledTo: value => generator.noLookAlikes = value
            }
        }

        ColumnLayout {
            objectName: "passphraseOptions"
            visible: generator.mode === 2
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            spacing: Theme.px(6)

            CountSlider {
                objectName: "wordsSlider"
                Layout.fillWidth: true
                label: qsTr("单词数")
                from: generator.minWords
                to: generator.maxWords
                value: generator.words
                onMoved: value => generator.words = value
            }
            StyledText {
                text: qsTr("分隔符")
                textStyle: Theme.bodySmall
            }
            ChoiceChips {
                objectName: "separatorChoice"
                Layout.fillWidth: true
                namePrefix: "separator"
                names: generator.separatorNames
                current: generator.separatorIndex
                onChosen: index => generator.separatorIndex = index
            }
            OptionSwitch {
                objectName: "digitSwitch"
                Layout.fillWidth: true
                label: qsTr("加一个数字")
                on: generator.addDigit
                onToggledTo: value => generator.addDigit = value
            }
        }
    }
}
