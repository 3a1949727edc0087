#pragma once
// The view that renders Kivano's markup: messages, the output log, file previews, the message
// window and the assistant's pages. Links open files in the editor, open addresses and folders,
// or show a message's explanation; a view can watch the files it loaded and reload them when
// one of them changes. Desktop sources only (Qt).

#include "gui/kit/AGUIText.h"
#include "gui/kit/MarkupParser.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTimer;

class CTextBrowserCtrl : public AGUIText, private MarkupRunSink {
public:
    // How often the file watch looks at the loaded files, in milliseconds.
    static constexpr int FileWatchInterval = 500;

    CTextBrowserCtrl();
    ~CTextBrowserCtrl() override;

    // Follow the end, wrap words, strip line breaks (of files loaded later).
    void Configure(int followEnd, int wordWrap, int stripLineBreaks);
    // Empties the view and resets its parser; loaded files and the file watch stay.
    void Clear();
    // Feeds a chunk of markup body to the view's own parser.
    void AppendMarkup(std::string_view chunk);
    // Renders a whole text with a fresh parser: a document with `withHeader`, else a body;
    // without `append` the view is cleared first.
    void RenderMarkup(std::string_view text, bool withHeader, bool append);
    // Loads a markup document file as the view's only file.
    void LoadFile(const std::string& path);
    // Loads a file at the index (0 replaces the text, others append); with `remember` the file
    // joins the watched files (index 0 forgets the others first).
    void LoadFile(const std::string& path, int index, bool remember);

    // Starts the file watch (every 500 ms).
    void StartFileWatch();
    bool IsFileWatchRunning() const;
    // One look of the file watch: when a loaded file changed, every one is loaded again and
    // the user is told.
    void OnFileWatchTimer();

    bool GetFollowEnd() const { return m_followEnd != 0; }
    bool GetWordWrap() const { return m_wordWrap != 0; }

    // AGUIText
    void OnCreate() override;
    void OnDestroy() override;
    void OnLButtonDown(const QPoint& point) override;
    void OnKillFocus() override { m_hasFocus = false; }
    void OnSetFocus() override { m_hasFocus = true; }
    bool OnKeyDown(int key) override;

private:
    struct LoadedFile {
        std::string path;
        std::filesystem::file_time_type time;
    };

    void AppendRun(std::string_view tag, std::string_view text, int style, std::string_view target,
                   std::string_view line) override;
    bool HoldsText() const override;
    void Finish();
    void ApplyWordWrap();
    void LoadFileText(const std::string& path, int index);

    MarkupParser m_parser;
    std::unique_ptr<QTimer> m_fileWatch;
    std::vector<LoadedFile> m_files;
    bool m_hasFocus = false;
    int m_followEnd = 0;
    int m_wordWrap = 0;
    int m_stripLineBreaks = 0;
};
