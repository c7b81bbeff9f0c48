#pragma once

#include "MultipartParser.h"

#include <QFile>
#include <QString>
#include <initializer_list>

// Writes the parts of an upload below the data directory as they arrive. Every part names its file by the
// header fields "basePath", "path" and "file"; "index" 0 starts the file afresh, any other index appends.
class UploadSink : public MultipartParser::Handler
{
public:
    explicit UploadSink(QString dataDirectory);

    void partBegin(const MultipartParser::Header& header) override;
    void partData(std::string_view bytes) override;
    void partEnd() override;

    // A part that went over the limit leaves nothing behind: its file is as it was before the part.
    void abandonPart();

    // The non-empty parts joined with "/".
    static QString joinedPath(std::initializer_list<QString> parts);

private:
    QString m_dataDirectory;
    QFile m_file;
    qint64 m_sizeBefore = 0;
};
