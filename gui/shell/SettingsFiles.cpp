#include "gui/shell/SettingsFiles.h"

#include "core/ProgramFolders.h"
#include "gui/shell/CompoundFile.h"

#include <boost/uuid/entropy_error.hpp>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <sys/random.h>

namespace {

constexpr const char* kConfig = "Config";
constexpr const char* kTrackingNumber = "factorytrackingnumber.txt";

} // namespace

const char* GetUserDefaultSettingsName() {
    return "settings.kivproj";
}

std::string FormatSessionId(std::array<std::uint8_t, 16> bytes) {
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
        if (i == 3 || i == 5 || i == 7 || i == 9)
            text.push_back('-');
    }
    return text;
}

std::string MakeSessionId() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw boost::uuids::entropy_error(errno, "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return FormatSessionId(bytes);
}

std::string GetSessionFilePath() {
    static const std::string id = MakeSessionId();
    return (std::filesystem::path(GetAppDataFolder()) / "sessions" / (id + ".kivproj")).string();
}

std::optional<std::int64_t> ReadFactoryTrackingNumber(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored))
        return std::nullopt;
    std::string error;
    const auto root = ReadCompoundFile(path, error);
    if (root == nullptr)
        return std::nullopt;
    const CompoundNode* config = root->Find(kConfig);
    const CompoundNode* stream = config != nullptr ? config->Find(kTrackingNumber) : nullptr;
    if (stream == nullptr || stream->IsStorage() || stream->Data().empty())
        return 0;
    const std::string& text = stream->Data();
    std::int64_t number = 0;
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (result != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

bool WriteFactoryTrackingNumber(const std::string& path, std::int64_t number) {
    std::string error;
    std::unique_ptr<CompoundNode> root;
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored))
        root = ReadCompoundFile(path, error);
    if (root == nullptr)
        root = std::make_unique<CompoundNode>("Root Entry", true);
    CompoundNode* config = root->Find(kConfig);
    if (config == nullptr)
        config = root->Add(kConfig, true);
    if (!config->IsStorage())
        return false;
    CompoundNode* stream = config->Find(kTrackingNumber);
    if (stream == nullptr)
        stream = config->Add(kTrackingNumber, false);
    stream->Data() = std::to_string(number);
    return WriteCompoundFile(*root, path, error);
}

UserDefaultRenewal DecideUserDefaultRenewal(bool userDefaultExists, std::optional<std::int64_t> userNumber,
                                            std::optional<std::int64_t> factoryNumber) {
    if (!userDefaultExists)
        return UserDefaultRenewal::Copy;
    if (userNumber && factoryNumber && *userNumber < *factoryNumber)
        return UserDefaultRenewal::Overwrite;
    return UserDefaultRenewal::Keep;
}

bool RenewUserDefault(const std::string& factoryPath, const std::string& userPath) {
    std::error_code error;
    const bool exists = std::filesystem::exists(userPath, error);
    const UserDefaultRenewal renewal = DecideUserDefaultRenewal(exists, ReadFactoryTrackingNumber(userPath),
                                                                ReadFactoryTrackingNumber(factoryPath));
    if (renewal == UserDefaultRenewal::Keep)
        return true;
    const auto options = renewal == UserDefaultRenewal::Overwrite
                             ? std::filesystem::copy_options::overwrite_existing
                             : std::filesystem::copy_options::none;
    return std::filesystem::copy_file(factoryPath, userPath, options, error) && !error;
}

bool MakeSessionFile(const std::string& userPath, const std::string& sessionPath) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(sessionPath).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    return std::filesystem::copy_file(userPath, sessionPath, std::filesystem::copy_options::none, error) &&
           !error;
}
