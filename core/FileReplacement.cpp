/*
 * Replaces a file's contents through a temporary file in the same folder and a rename.
 * ReplaceFileContents passes its text to ReplaceFileByWriting, which constructs a FileReplacement,
 * streams into its temporary file through a DescriptorBuffer, closes the descriptor and then calls
 * Commit. The constructor resolves links and records the target's mode and ownership for Commit to
 * apply. A non-empty m_temporary means that a temporary file is still owned; Commit and Discard
 * clear it, and the destructor removes whatever is left.
 */
#include "core/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Links followed before a name counts as a circle of links (the system's own limit).
constexpr int kMaxLinkHops = 40;

std::string SystemReason(int error) {
    return std::strerror(error);
}

// What a file of the mode is, for the refusal of a name that is no regular file.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// The name with its symbolic links followed; `refusal` gets why when they cannot be.
fs::path ResolveLinks(const fs::path& path, std::string& refusal) {
    fs::path current = path;
    // A chain of 40 links still resolves, because the last pass finds the file itself; a chain of
    // 41 ends the loop and is refused.
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
        struct stat status {};
        // A name that lstat cannot find is returned as it stands, so a link to a missing file
        // yields that file's name as the target.
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        std::error_code error;
        const fs::path next = fs::read_symlink(current, error);
        if (error) {
            refusal = "The symbolic link could not be read: " + error.message() + ".";
            return current;
        }
        // A relative link counts from the folder that holds the link: /a/link pointing to b/f
        // becomes /a/b/f.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    refusal = "The symbolic links of the file name go round in a circle (or are nested too deeply); "
              "nothing is written.";
    return current;
}

std::atomic<unsigned> g_temporaryCounter{0};

// A stream buffer over a file descriptor that keeps the system's reason of the first failed write.
class DescriptorBuffer : public std::streambuf {
public:
    // The descriptor is borrowed: the buffer neither closes it nor flushes on destruction, so the
    // owner must flush the stream first and close the descriptor afterwards.
    explicit DescriptorBuffer(int descriptor) : m_descriptor(descriptor) {
        setp(m_buffer, m_buffer + sizeof m_buffer);
    }
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
    // 0 while every write went through.
    int GetError() const { return m_error; }

protected:
    // Called when the buffer is full. Flush has reset the put pointers, so the pending character
    // goes to the start of the emptied buffer; eof as the argument only flushes.
    int_type overflow(int_type ch) override {
        if (!Flush())
            return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return Flush() ? 0 : -1; }

private:
    bool Flush() {
        const char* at = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        // Resetting the pointers leaves the bytes in place, so `at` can still be written from.
        // After an earlier error the new bytes are dropped, and the first error stays the one
        // reported.
        setp(m_buffer, m_buffer + sizeof m_buffer);
        if (m_error != 0)
            return false;
        // write may take only part: if 4096 of 65536 bytes go through, the loop carries on with
        // the other 61440. An interrupted call is repeated.
        while (left > 0) {
            const ssize_t done = ::write(m_descriptor, at, left);
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                m_error = errno;
                return false;
            }
            at += done;
            left -= static_cast<std::size_t>(done);
        }
        return true;
    }

    int m_descriptor;
    int m_error = 0;
    char m_buffer[1 << 16];
};

} // namespace

FileReplacement::FileReplacement(std::string_view path) {
    const fs::path target = ResolveLinks(fs::path(path), m_refusal);
    m_target = target.string();
    if (IsRefused())
        return;
    struct stat status {};
    if (::stat(m_target.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            m_refusal = std::string("The file is ") + KindOf(status.st_mode) +
                        ", not a regular file; nothing is written to it.";
            return;
        }
        m_targetExists = true;
        // Keeps the permission, set-ID and sticky bits and drops the file type bits.
        m_mode = status.st_mode & 07777;
        m_owner = status.st_uid;
        m_group = status.st_gid;
    }
    // A name of the process and a counter, so that saves of several processes and threads beside
    // the same file never meet; created exclusively, with the mode the umask gives new files.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = m_target + ".saving-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(g_temporaryCounter.fetch_add(1));
        // O_EXCL makes an existing name fail with EEXIST, and the loop then tries the next counter
        // value. The descriptor is closed at once, since the file is reopened by name for writing.
        const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            ::close(descriptor);
            m_temporary = candidate;
            return;
        }
        // Other errors, such as a missing folder, would not go away with another name.
        if (errno != EEXIST) {
            m_failure = SystemReason(errno);
            return;
        }
    }
    m_failure = "no free name for the new file beside it";
}

FileReplacement::~FileReplacement() {
    Discard();
}

void FileReplacement::Discard() {
    // Empty after a successful Commit, so the destructor then deletes nothing.
    if (m_temporary.empty())
        return;
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

// Runs in a fixed order: ownership, mode, flush to disk, rename, flush of the folder. Any failure
// up to the rename records the reason and discards the temporary file. The caller must have
// finished writing before the call.
bool FileReplacement::Commit() {
    if (m_temporary.empty()) {
        if (m_failure.empty())
            m_failure = IsRefused() ? m_refusal : "the new file was not made";
        return false;
    }
    m_failure.clear();
    if (m_targetExists) {
        struct stat status {};
        if (::stat(m_temporary.c_str(), &status) == 0 &&
            (status.st_uid != m_owner || status.st_gid != m_group)) {
            // Only a privileged process may give a file away; others keep their own ownership.
            [[maybe_unused]] const int ignored = ::chown(m_temporary.c_str(), m_owner, m_group);
        }
        // Comes after chown, because a change of owner can clear the set-ID bits.
        if (::chmod(m_temporary.c_str(), static_cast<mode_t>(m_mode)) != 0) {
            m_failure = SystemReason(errno);
            Discard();
            return false;
        }
    }
    // The contents reach the disk before the name points at them.
    const int descriptor = ::open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        m_failure = SystemReason(errno);
        if (descriptor >= 0)
            ::close(descriptor);
        Discard();
        return false;
    }
    ::close(descriptor);
    // Both names lie in the same folder, so the rename replaces the target in one step, and
    // readers see either the old contents or the new.
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        m_failure = SystemReason(errno);
        Discard();
        return false;
    }
    // The temporary name is gone now; clearing it keeps the destructor from unlinking it.
    m_temporary.clear();
    // Flushing the folder makes the rename itself durable. Its result is ignored, since the new
    // contents are already in place. A bare file name has no parent path, hence ".".
    const fs::path folder = fs::path(m_target).parent_path();
    const int folderDescriptor =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return true;
}

FileReplaceResult ReplaceFileContents(std::string_view path, std::string_view text, std::string& reason) {
    return ReplaceFileByWriting(
        path,
        [text](std::ostream& out) { out.write(text.data(), static_cast<std::streamsize>(text.size())); },
        reason);
}

FileReplaceResult ReplaceFileByWriting(std::string_view path, const std::function<void(std::ostream&)>& write,
                                       std::string& reason) {
    FileReplacement replacement(path);
    if (replacement.IsRefused()) {
        reason = replacement.GetRefusal();
        return FileReplaceResult::Refused;
    }
    if (!replacement.IsOpen()) {
        reason = replacement.GetFailure();
        return FileReplaceResult::OpenFailed;
    }
    // No O_CREAT here: the constructor has already made the file.
    const int descriptor = ::open(replacement.GetTemporaryPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor < 0) {
        reason = SystemReason(errno);
        return FileReplaceResult::OpenFailed;
    }
    int error = 0;
    try {
        DescriptorBuffer buffer(descriptor);
        std::ostream out(&buffer);
        write(out);
        // Pushes out the last partly filled buffer, without which the error read next could miss a
        // failed write.
        out.flush();
        error = buffer.GetError();
        // A stream that failed without a system error, for instance because `write` set its fail
        // state, is reported as EIO and not committed.
        if (error == 0 && !out)
            error = EIO;
    } catch (...) {
        ::close(descriptor);
        // Unwinding destroys `replacement`, which removes the temporary file.
        throw;
    }
    // close can report a delayed write error; an earlier error takes precedence.
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        reason = SystemReason(error);
        return FileReplaceResult::WriteFailed;
    }
    if (!replacement.Commit()) {
        reason = replacement.GetFailure();
        return FileReplaceResult::ReplaceFailed;
    }
    return FileReplaceResult::Done;
}

std::string DescribeFileReplaceFailure(FileReplaceResult result, const std::string& reason) {
    switch (result) {
    case FileReplaceResult::Done:
        return {};
    case FileReplaceResult::Refused:
        // A refusal is already a full sentence, while the other reasons are fragments that need a
        // frame.
        return reason;
    case FileReplaceResult::OpenFailed:
        return "The file could not be opened for writing. " + reason + ".";
    case FileReplaceResult::WriteFailed:
        return "The file could not be written completely (" + reason + "); the earlier file is kept.";
    case FileReplaceResult::ReplaceFailed:
        return "The written file could not take the place of the earlier one: " + reason + ".";
    }
    return reason;
}
