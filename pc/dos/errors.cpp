#include "pc/dos/errors.h"

#include <cerrno>

namespace pc {

// The one place where host errors become DOS's. What has no closer DOS
// meaning is refused access, as DOS reports most file-system refusals.
DosError dos_error_from_errno(int host_errno) {
  switch (host_errno) {
    case 0:
      return DosError::none;
    case ENOENT:
      return DosError::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::path_not_found;
    case EMFILE:
    case ENFILE:
      return DosError::too_many_open_files;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOSPC:
    case EDQUOT:
      return DosError::access_denied;
    case EBADF:
      return DosError::invalid_handle;
    case ENOMEM:
      return DosError::insufficient_memory;
    case EINVAL:
      return DosError::invalid_function;
    case ETXTBSY:
    case EBUSY:
      return DosError::sharing_violation;
    case EROFS:
      return DosError::write_protect;
    case EIO:
      return DosError::general_failure;
    default:
      return DosError::access_denied;
  }
}

}  // namespace pc
