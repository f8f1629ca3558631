// Editing a material value after Inject has shown it (the value dialog and
// its fields that follow each other), and "Import folder..." (the dry run's
// list asked about before anything is written, open files listed again in
// their places).

#include <filesystem>
#include <sstream>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/block_tree.h"
#include "app/main_window.h"
#include "app/material_value_dialog.h"
#include "cli/cli.h"
#include "formats/png_reader.h"
#include "formats/png_writer.h"
#include "support/qt_test_main.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"
#include "writers/model_writers.h"

using namespace tavox;
using namespace tavox::writers;

namespace {

// Sends real key events, so the dialog sees every partial text on the way to the final one, as it
// does with a user. Selecting everything first lets the single Delete empty the field whatever it
// held before.
void type(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// The field texts in index order, so that one comparison shows whether an edit in one field
// reached the others.
QStringList texts(const MaterialValueDialog& d) {
    QStringList s;
    for (int i = 0; i < MaterialValueDialog::kFields; ++i) s << d.field(i)->text();
    return s;
}

// One material with a four-byte and an eight-byte value. The value bytes are given raw, and the
// tests expect the same hex text for them in both modes.
Bytes materials(EndianMode mode) {
    return writeEmm(mode, {{"skin", {{"Gloss_W", {0, 0, 0x80, 0x3F}}, {"Colour", {1, 2, 3, 4, 5, 6, 7, 8}}}}});
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The slots share no members: each one builds
// its own dialogs, or its own directory, scripted interface and window.
class ValueImportTest : public QObject {
    Q_OBJECT
private slots:
    void valueFieldsFollowEachOther() {
        MaterialValueDialog d("Gloss_W", {0, 0, 0x80, 0x3F});
        QCOMPARE(d.windowTitle(), QStringLiteral("Gloss_W"));
        // The same four bytes in five forms: hex in stored order, float and signed integer with
        // the lowest byte first (0x3F800000 is 1 or 1065353216), and float and unsigned integer
        // with the highest byte first (0x0000803F is 4.6006e-41 or 32831).
        QCOMPARE(texts(d), (QStringList{"0x0000803F", "1", "4.6006e-41", "1065353216", "32831"}));
        type(d.field(1), "-2.5");
        // -2.5 is 0xC0200000, stored lowest byte first as 00 00 20 C0. Read the other way round
        // these bytes are 0x000020C0, which gives 8384 in the last field.
        QCOMPARE(texts(d), (QStringList{"0x000020C0", "-2.5", "1.1748e-41", "-1071644672", "8384"}));
        QVERIFY(d.bytes() == (std::vector<uint8_t>{0, 0, 0x20, 0xC0}));
        type(d.field(0), "0x3F80");  // too short: nothing follows, OK is not offered
        QVERIFY(!d.acceptable());
        QCOMPARE(d.field(1)->text(), QStringLiteral("-2.5"));
        // A valid number in another field ends the refused state and replaces the short hex text.
        // Field 4 takes the full unsigned range, and the same 32 set bits read as -1 in the signed
        // field.
        type(d.field(4), "4294967295");
        QVERIFY(d.acceptable());
        QCOMPARE(d.field(0)->text(), QStringLiteral("0xFFFFFFFF"));
        QCOMPARE(d.field(3)->text(), QStringLiteral("-1"));
        // 2 to the power 32 needs 33 bits, so it does not fit the four bytes, although the text
        // was a valid number up to its last digit.
        type(d.field(3), "4294967296");
        QVERIFY(!d.acceptable());

        // Eight bytes are treated as two four-byte numbers, separated by a space in the number
        // fields.
        MaterialValueDialog wide("Colour", {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40});
        QCOMPARE(wide.field(1)->text(), QStringLiteral("1 2"));
        // Field 2 puts the highest byte first, so 1 becomes 3F800000 and nan becomes 7FC00000 in
        // the hex text. A number field has to hold as many numbers as the value has groups of four
        // bytes, so the lone "1" typed afterwards is refused.
        type(wide.field(2), "1 nan");
        QVERIFY(wide.acceptable());
        QCOMPARE(wide.field(0)->text(), QStringLiteral("0x3F8000007FC00000"));
        type(wide.field(2), "1");
        QVERIFY(!wide.acceptable());
    }

    // Inject shows the value first, as it always did; then the dialog; OK
    // writes the bytes with a backup and the tree shows the new value.
    void injectOnAValueOffersToEditIt() {
        for (EndianMode mode : test::kBothModes) {
            test::TempDir dir;
            // Declared before the window, which goes on using it through the pointer, so it is
            // destroyed after the window.
            test::ScriptedInterface ui;
            MainWindow w(&ui);
            w.setEndianMode(mode);
            const std::string path = dir.write("skin.emm", materials(mode));
            const Bytes original = readFile(path);
            QVERIFY(w.loadFile(path));
            const TreeItem* value = w.session().tree().topLevelItems().at(0)->children().at(0)->children().at(0)->children().at(0).get();
            QCOMPARE(value->caption(), std::string("Gloss_W=0x0000803F"));
            std::vector<std::pair<std::string, std::vector<uint8_t>>> offered;
            size_t messagesWhenOffered = 0;
            // Stands in for the dialog. The first call returns no value, as a cancelled dialog
            // would, and the second returns new bytes, so the two runs below cover both outcomes.
            w.editValue = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
                offered.push_back({name, bytes});
                messagesWhenOffered = ui.messages.size();
                return std::optional<std::vector<uint8_t>>(offered.size() == 1 ? std::nullopt
                                                                                : std::optional(std::vector<uint8_t>{0, 0, 0, 0x40}));
            };
            for (int run = 0; run < 2; ++run) {
                // The item is looked up again in each run, so the test does not rely on `value`
                // outliving an edit.
                w.tree().select(w.session().tree().topLevelItems().at(0)->children().at(0)->children().at(0)->children().at(0).get());
                w.menuAction(ids::kInject)->trigger();
            }
            QCOMPARE(offered.size(), size_t{2});
            QCOMPARE(offered[0].first, std::string("Gloss_W"));
            QVERIFY(offered[0].second == (std::vector<uint8_t>{0, 0, 0x80, 0x3F}));
            // The count is taken inside the callback and overwritten by the second call. Showing
            // the value only after the dialog would leave it at 1 here.
            QCOMPARE(messagesWhenOffered, size_t{2});  // each time the value was shown first
            QCOMPARE(ui.messages[0].text, std::string("0x0000803F"));
            QCOMPARE(ui.messages[0].icon, MessageIcon::Information);
            QVERIFY(readFile(path + ".bak1") == original);
            QVERIFY(!std::filesystem::exists(path + ".bak3"));
            const TreeItem* now = w.session().tree().topLevelItems().at(0)->children().at(0)->children().at(0)->children().at(0).get();
            // The caption shows the new bytes in stored order, 00 00 00 40, in both modes.
            QCOMPARE(now->caption(), std::string("Gloss_W=0x00000040"));
        }
    }

    // The dry run's list is asked about first: No writes nothing, Yes puts
    // the change in; the open files keep their places in the tree.
    void importFolderAsksThenWrites() {
        test::TempDir dir;
        const std::string game = dir.file("game");
        std::filesystem::create_directories(game);
        const std::string first = dir.write("game/first.emb", writeEmb(EndianMode::Little, {{writeDdsSolid(4, 4, 0xFF00FF00), "a.dds"}}));
        const std::string second = dir.write("game/second.emb", writeEmb(EndianMode::Little, {{writeDdsSolid(8, 8, 0xFF0000FF), "b.dds"}}));
        const std::string out = dir.file("out");
        std::ostringstream o, e;
        // The export creates the folder that the import reads back, with each picture under a path
        // made from its game file's name.
        QCOMPARE(runCli({"export", game, "-o", out, "--quiet"}, o, e), 0);
        Picture red(8, 8);
        // Sets the first and fourth byte of each of the 64 pixels, red and alpha; pixel 1, for
        // example, is bytes 4 to 7.
        for (uint32_t i = 0; i < 64; ++i) red.rgba[4 * i] = red.rgba[4 * i + 3] = 255;
        // Replaces the exported picture under its own name, which makes it the one change for the
        // import to find. The picture of first.emb stays as exported.
        writeFile(out + "/game/second.emb/b.png", encodePng(8, 8, red.rgba.data(), red.rgba.size()));
        const Bytes original = readFile(second);

        test::ScriptedInterface ui;
        MainWindow w(&ui);
        QVERIFY(w.loadFile(first));
        QVERIFY(w.loadFile(second));
        QCOMPARE(w.menuAction(ids::kImportFolder)->text(), QStringLiteral("Import folder..."));
        // Each run uses up one folder answer and one yes or no answer, so both are queued before
        // the action is triggered.
        for (bool yes : {false, true}) {
            ui.openAnswers.push_back(out);
            ui.questionAnswers.push_back(yes);
            w.menuAction(ids::kImportFolder)->trigger();
        }
        QCOMPARE(ui.questionsAsked.size(), size_t{2});
        QCOMPARE(ui.questionsAsked[0].second, std::string("Import folder"));
        const std::string& asked = ui.questionsAsked[0].first;
        QVERIFY2(asked.find(game + "/second.emb: block 2 (game/second.emb/second.emb/b.dds): the picture "
                                   "game/second.emb/b.png\n") != std::string::npos,
                 asked.c_str());
        QVERIFY(ui.messages.empty());
        QVERIFY(readFile(second + ".bak1") == original);
        QVERIFY(readFile(second) != original);
        // Nothing of first.emb was changed in the folder, so it is not rewritten and gets no
        // backup.
        QVERIFY(!std::filesystem::exists(first + ".bak1"));
        const auto& top = w.session().tree().topLevelItems();
        QCOMPARE(top.size(), size_t{2});
        QCOMPARE(top[0]->block()->path, first);
        QCOMPARE(top[1]->block()->path, second);
        // The folder again: the game file is no longer the one exported, and nothing is asked.
        ui.openAnswers.push_back(out);
        w.menuAction(ids::kImportFolder)->trigger();
        QCOMPARE(ui.questionsAsked.size(), size_t{2});
        QVERIFY(ui.messages.back().text.find("changed since the export") != std::string::npos);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// after it.
TAVOX_QT_TEST_MAIN(ValueImportTest)
#include "value_import_test.moc"
