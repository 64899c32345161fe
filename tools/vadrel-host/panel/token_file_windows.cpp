#include <windows.h>

#include <vector>

#include "panel/token_file.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

// A file larger than this holds no token.
constexpr DWORD kLargestTokenFile = 1024;

std::string ErrorText(DWORD error) {
    // The system's message comes in the ANSI code page, as does the path.
    return platform::SystemErrorText(static_cast<int>(error));
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    bool Close() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

// An access list that lets the current user alone do anything with the
// file, and takes nothing from the directory's: the file is the user's
// alone wherever it is made (administrators can still take it over, as with
// any file).
class OwnerOnly {
public:
    bool Make() {
        HANDLE process = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process)) return false;
        Handle token(process);
        DWORD size = 0;
        GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
        if (size == 0) return false;
        user_.resize(size);
        if (!GetTokenInformation(token.Get(), TokenUser, user_.data(), size, &size)) return false;
        PSID sid = reinterpret_cast<TOKEN_USER *>(user_.data())->User.Sid;
        DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
        acl_.resize(aclSize);
        PACL acl = reinterpret_cast<PACL>(acl_.data());
        if (!InitializeAcl(acl, aclSize, ACL_REVISION)) return false;
        if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) return false;
        if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) return false;
        if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) return false;
        // Protected: the directory's inheritable entries are not added.
        if (!SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) return false;
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
        return true;
    }
    SECURITY_ATTRIBUTES *Attributes() { return &attributes_; }

private:
    std::vector<BYTE> user_;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

TokenFileRead ReadTokenFile(const std::string &path, std::string &contents, std::string &error) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD failure = GetLastError();
        // A missing directory too: making the file then says what is missing.
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) return TokenFileRead::Missing;
        error = "cannot look at the token file " + path + ": " + ErrorText(failure);
        return TokenFileRead::Refused;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
        error = "the token file " + path + " is not a regular file: give the path of the file itself";
        return TokenFileRead::Refused;
    }
    // Its access list is not looked at: the file this server makes is the
    // user's alone, and one made otherwise is as the person made it.
    Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) {
        DWORD failure = GetLastError();
        if (failure == ERROR_FILE_NOT_FOUND) return TokenFileRead::Missing;
        error = "cannot open the token file " + path + ": " + ErrorText(failure);
        return TokenFileRead::Refused;
    }
    char buffer[kLargestTokenFile + 1];
    DWORD size = 0;
    while (size < sizeof buffer) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), buffer + size, static_cast<DWORD>(sizeof buffer) - size, &read, nullptr)) {
            error = "cannot read the token file " + path + ": " + ErrorText(GetLastError());
            return TokenFileRead::Refused;
        }
        if (read == 0) break;
        size += read;
    }
    contents.assign(buffer, size);
    return TokenFileRead::Read;
}

bool CreateTokenFile(const std::string &path, std::string_view contents, bool &exists, std::string &error) {
    OwnerOnly security;
    if (!security.Make()) {
        error = "cannot make an access list for the token file " + path + ": " + ErrorText(GetLastError());
        return false;
    }
    // CREATE_NEW: never over a file, nor through a link, that is already there.
    Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) {
        DWORD failure = GetLastError();
        exists = failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS;
        error = "cannot make the token file " + path + ": " + ErrorText(failure);
        return false;
    }
    DWORD failure = 0;
    while (failure == 0 && !contents.empty()) {
        DWORD written = 0;
        if (!WriteFile(file.Get(), contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr)) {
            failure = GetLastError();
        } else if (written == 0) {
            failure = ERROR_WRITE_FAULT;
        } else {
            contents.remove_prefix(written);
        }
    }
    if (failure == 0 && !FlushFileBuffers(file.Get())) failure = GetLastError();
    if (!file.Close() && failure == 0) failure = GetLastError();
    if (failure != 0) {
        // Half a token would be refused at the next start: take it away now.
        DeleteFileA(path.c_str());
        error = "cannot write the token file " + path + ": " + ErrorText(failure);
        return false;
    }
    return true;
}

}  // namespace vadrel::console
