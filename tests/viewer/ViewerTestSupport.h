/*
 * Answers the viewer's dialogs from a script and reads back the metafiles it exports. A test fills
 * a TScript and passes it to TScriptedPrompts, which writes the offered font, the filters and the
 * errors into the same object. CheckEmf and CheckWmf take a whole file as a string, read it
 * through the little-endian readers and walk it from record to record by the sizes it states.
 * Faults become gtest failures, and the texts and line count found are returned for the caller to
 * compare.
 */
#pragma once

// Helpers of the viewer tests: scripted dialogs, and readers of the metafiles'
// structure that check what the real readers let pass (sizes, counts, checksum).

#include "viewer/ViewerPrompts.h"

#include <QPrinter>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vantor::testing {

// Answers the viewer's dialogs from its fields and keeps every error shown.
class TScriptedPrompts : public TViewerPrompts {
public:
    struct TScript {
        bool SaveAccepted = true;
        QString SaveFileName;
        int SaveFilter = 1;
        bool FontAccepted = true;
        QFont Font;
        bool FontUnchanged = false; // accepted as offered; Font is not used
        QFont OfferedFont;          // what the dialog opened with
        bool PrintAccepted = true;
        QString PdfFileName; // the printer writes PDF here
        QStringList Errors;
        QStringList Filters; // as offered by the save dialog
    };

    // Holds a reference, not a copy: the script must outlive the prompts, and a test may change
    // the answers between two dialogs.
    explicit TScriptedPrompts(TScript& script) : Script(script) {}

    bool AskSaveFileName(QWidget*, const QStringList& filters, QString& fileName,
                         int& filterIndex) override {
        Script.Filters = filters;
        // The filters are recorded before this test, so they are known after a refusal too. A
        // refusal leaves fileName and filterIndex as the caller passed them.
        if (!Script.SaveAccepted)
            return false;
        fileName = Script.SaveFileName;
        filterIndex = Script.SaveFilter;
        return true;
    }
    bool AskFont(QWidget*, QFont& font) override {
        Script.OfferedFont = font;
        if (Script.FontAccepted && !Script.FontUnchanged)
            font = Script.Font;
        return Script.FontAccepted;
    }
    bool AskPrinter(QWidget*, QPrinter& printer) override {
        // PDF output into a file needs no printer on the machine. It is set even when the dialog
        // is then answered with a refusal.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(Script.PdfFileName);
        return Script.PrintAccepted;
    }
    void ShowError(QWidget*, const QString& message) override { Script.Errors << message; }

    TScript& Script;
};

// Lowest byte first: D7 CD C6 9A gives 0x9AC6CDD7. The cast to uint8_t comes first because char
// may be signed, and a byte from 0x80 up would spread its sign over the higher bits. The caller
// ensures that at + 3 lies inside s.
inline uint32_t U32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

inline uint16_t U16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1])
                                                                   << 8);
}

inline int32_t I32(const std::string& s, size_t at) { return static_cast<int32_t>(U32(s, at)); }

inline int16_t I16(const std::string& s, size_t at) { return static_cast<int16_t>(U16(s, at)); }

// What a structurally sound metafile holds.
struct TMetafileContents {
    std::vector<std::string> Texts; // in drawing order
    int Lines = 0;
    uint32_t Records = 0; // the header and the end of file included
};

// Walks an EMF record by record; every fault in sizes or counts fails the test.
inline TMetafileContents CheckEmf(const std::string& file) {
    TMetafileContents contents;
    EXPECT_GE(file.size(), 108u + 20u);
    // The expectation above only records a failure and goes on, so the size is tested again before
    // the fixed offsets are read.
    if (file.size() < 128)
        return contents;
    EXPECT_EQ(U32(file, 0), 1u) << "EMR_HEADER first";
    const uint32_t headerSize = U32(file, 4);
    EXPECT_GE(headerSize, 88u);
    EXPECT_EQ(U32(file, 40), 0x464D4520u) << "signature";
    EXPECT_EQ(U32(file, 44), 0x00010000u) << "version";
    EXPECT_EQ(U32(file, 48), file.size()) << "nBytes";
    const uint32_t nRecords = U32(file, 52);
    const uint16_t nHandles = U16(file, 56);
    uint32_t maxHandle = 0;
    size_t at = 0;
    uint32_t lastType = 0;
    while (at + 8 <= file.size()) {
        const uint32_t type = U32(file, at);
        const uint32_t size = U32(file, at + 4);
        EXPECT_EQ(size % 4, 0u) << "record " << contents.Records << " type " << type;
        EXPECT_GE(size, 8u);
        // A size of 0 would keep the walk on the same record for ever, and one past the end would
        // read outside the string; both end it here.
        if (size < 8 || at + size > file.size()) {
            ADD_FAILURE() << "record " << contents.Records << " runs past the end";
            return contents;
        }
        ++contents.Records;
        lastType = type;
        if (type == 38 || type == 82) // CREATEPEN, EXTCREATEFONTINDIRECTW
            maxHandle = std::max(maxHandle, U32(file, at + 8));
        if (type == 54)
            ++contents.Lines;
        if (type == 84) { // EXTTEXTOUTW
            // Offsets count from the start of the record. Three characters at offString 76 end at
            // 82, so the aligned offDx is at least 84 and the size with offDx 84 is 84 + 12 = 96.
            const uint32_t chars = U32(file, at + 44);
            const uint32_t offString = U32(file, at + 48);
            const uint32_t offDx = U32(file, at + 72);
            EXPECT_EQ(offString % 4, 0u);
            EXPECT_EQ(offDx % 4, 0u);
            EXPECT_GE(offDx, offString + 2 * chars);
            EXPECT_EQ(size, offDx + 4 * chars) << "one advance per character";
            std::string text;
            for (uint32_t i = 0; i < chars; ++i)
                text.push_back(static_cast<char>(U16(file, at + offString + 2 * i)));
            contents.Texts.push_back(text);
        }
        if (type == 14) { // EOF
            EXPECT_EQ(size, 20u);
            EXPECT_EQ(U32(file, at + size - 4), size) << "SizeLast";
        }
        at += size;
    }
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(lastType, 14u) << "EMR_EOF last";
    EXPECT_EQ(nRecords, contents.Records) << "nRecords";
    // Index 0 is never given to an object, so a highest handle of 2 needs nHandles of at least 3.
    EXPECT_GT(nHandles, maxHandle) << "nHandles counts index 0 and every object";
    return contents;
}

// Walks a placeable WMF: key, checksum, header sizes and every record.
inline TMetafileContents CheckWmf(const std::string& file) {
    TMetafileContents contents;
    EXPECT_GE(file.size(), 22u + 18u + 6u);
    if (file.size() < 46)
        return contents;
    EXPECT_EQ(U32(file, 0), 0x9AC6CDD7u) << "placeable key";
    // XOR of the ten 16-bit words in bytes 0 to 19; the stored checksum is the eleventh word, at
    // 20.
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2)
        checksum ^= U16(file, i);
    EXPECT_EQ(U16(file, 20), checksum) << "placeable checksum";
    EXPECT_LT(I16(file, 6), I16(file, 10)) << "bounding box width";
    EXPECT_LT(I16(file, 8), I16(file, 12)) << "bounding box height";
    const size_t h = 22;
    EXPECT_EQ(U16(file, h), 1u);
    EXPECT_EQ(U16(file, h + 2), 9u) << "header words";
    EXPECT_EQ(static_cast<size_t>(U32(file, h + 6)) * 2, file.size() - 22) << "Size in words";
    const uint16_t objects = U16(file, h + 10);
    const uint32_t maxRecord = U32(file, h + 12);
    uint32_t largest = 0;
    int liveObjects = 0, mostObjects = 0;
    size_t at = h + 18;
    uint16_t lastFunction = 0xFFFF;
    while (at + 6 <= file.size()) {
        const uint32_t words = U32(file, at);
        const uint16_t function = U16(file, at + 4);
        // Sizes count 16-bit words and include the three words of size and function, so less than
        // 3 is impossible and 0 would never advance.
        if (words < 3 || at + words * 2 > file.size()) {
            ADD_FAILURE() << "record " << contents.Records << " has a wrong size";
            return contents;
        }
        ++contents.Records;
        largest = std::max(largest, words);
        lastFunction = function;
        // The peak of objects alive at once is what counts, not the number created, as 0x01F0
        // lowers the count again.
        if (function == 0x02FA || function == 0x02FB)
            mostObjects = std::max(mostObjects, ++liveObjects);
        if (function == 0x01F0)
            --liveObjects;
        if (function == 0x0213)
            ++contents.Lines;
        if (function == 0x0521) { // TEXTOUT
            const uint16_t length = U16(file, at + 6);
            // Text is padded to whole words: length 5 gives 3 + 1 + 3 + 2 = 9 words.
            EXPECT_EQ(words, 3u + 1u + (length + 1u) / 2 + 2u);
            contents.Texts.push_back(file.substr(at + 8, length));
        }
        at += words * 2;
        // Stopping here lets the size check below find bytes left after the last record.
        if (function == 0)
            break;
    }
    EXPECT_EQ(at, file.size()) << "META_EOF ends the file";
    EXPECT_EQ(lastFunction, 0u);
    EXPECT_EQ(maxRecord, largest) << "MaxRecord";
    EXPECT_GE(static_cast<int>(objects), mostObjects) << "NumberOfObjects";
    return contents;
}

// Runs a command line; its exit code.
inline int RunCommand(const std::string& command) {
    // std::system returns a wait status, not the exit code. A command ended by a signal gives -1,
    // which no exit code equals.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HasProgram(const std::string& name) {
    return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

} // namespace vantor::testing
