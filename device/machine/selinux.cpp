// The SELinux steps of the emulated ARMv7 machine's scenario that Debian's
// busybox has no applets for: a static armhf program, run as root in
// init's domain there (device/machine/scenario).
//
//   machine-selinux label ROOT FILE_CONTEXTS...
//       labels every file under ROOT, on ROOT's file system alone, with the
//       context of the last line of the FILE_CONTEXTS (in their order)
//       whose expression matches its whole path, as the platform's
//       restorecon does; files that no line matches, and symbolic links,
//       keep theirs
//   machine-selinux exec CONTEXT [-a UID GID CAPABILITY] PROGRAM [ARGUMENT...]
//       runs PROGRAM in CONTEXT, as init starts a service: the context for
//       the next exec, then (with -a) the service's user, group and one
//       capability (by number) kept across the exec as init keeps it, then
//       the exec, in a child; ends as PROGRAM ended
//       (its status, or killed by its signal) and passes SIGTERM, SIGINT
//       and SIGHUP on to it. A standard output or error that is a file
//       reaches PROGRAM as a pipe, which this copies into the file: a
//       domain may write no file but its own, and the kernel would close a
//       descriptor it may not use at the exec, with a denial
//   machine-selinux audit FILE
//       becomes the kernel's audit daemon and appends each access vector
//       record ("avc: denied ...") to FILE, a line each, until killed; the
//       records then stay out of the kernel log, which the recorder records
//
// Exit status: 0 done, 1 a failure (said on standard error), 2 usage; exec
// returns only on a failure.
#include <fcntl.h>
#include <ftw.h>
#include <linux/audit.h>
#include <linux/netlink.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The kernel sends no audit record longer than this (its MAX_AUDIT_MESSAGE_LENGTH).
constexpr size_t max_audit_record = 8970;

struct FileContext {
  std::regex path;
  std::string context;
};
std::vector<FileContext> file_contexts;
int labelled_files;

constexpr const char* selinux_attribute = "security.selinux";

// Reads "REGEX [TYPE] CONTEXT" lines; the expression must match a whole path.
bool read_file_contexts(const char* name) {
  std::ifstream in(name);
  if (!in) {
    std::fprintf(stderr, "machine-selinux: %s: %s\n", name, std::strerror(errno));
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.empty() || words[0][0] == '#') continue;
    file_contexts.push_back({std::regex(words[0], std::regex::extended), words.back()});
  }
  return true;
}

bool set_context(const char* path, const std::string& context) {
  if (lsetxattr(path, selinux_attribute, context.c_str(), context.size() + 1, 0) == 0) return true;
  std::fprintf(stderr, "machine-selinux: %s: %s: %s\n", path, context.c_str(), std::strerror(errno));
  return false;
}

int label_one(const char* path, const struct stat*, int type, struct FTW*) {
  // The machine's root file system takes no label on a symbolic link (the
  // kernel refuses it), and the policy has no rule for links.
  if (type == FTW_SL) return 0;
  const FileContext* last = nullptr;
  for (const FileContext& entry : file_contexts) {
    if (std::regex_match(path, entry.path)) last = &entry;
  }
  if (last == nullptr) return 0;
  if (!set_context(path, last->context)) return 1;
  labelled_files++;
  return 0;
}

int label(int count, char** arguments) {
  for (int i = 1; i < count; i++) {
    if (!read_file_contexts(arguments[i])) return 1;
  }
  if (nftw(arguments[0], label_one, 32, FTW_PHYS | FTW_MOUNT) != 0) return 1;
  std::printf("%d files labelled\n", labelled_files);
  return 0;
}

pid_t child;

void pass_on(int signal) { kill(child, signal); }

// In the child: descriptor 1 or 2, when a file, becomes the write end of a
// pipe whose read end goes to pipes[fd].
bool pipe_if_file(int fd, int pipes[3]) {
  struct stat status;
  pipes[fd] = -1;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return true;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  pipes[fd] = ends[0];
  bool moved = dup2(ends[1], fd) == fd;
  close(ends[1]);
  return moved;
}

// Copies what arrives on each pipe into the descriptor it stands for, until
// every writer has closed its end.
void copy_pipes(int pipes[3]) {
  pollfd polled[2] = {{pipes[1], POLLIN, 0}, {pipes[2], POLLIN, 0}};
  char buffer[4096];
  while (polled[0].fd >= 0 || polled[1].fd >= 0) {
    if (poll(polled, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; i++) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      ssize_t size = read(polled[i].fd, buffer, sizeof buffer);
      if (size < 0 && errno == EINTR) continue;
      if (size <= 0 || write(i + 1, buffer, size) != size) {
        close(polled[i].fd);
        polled[i].fd = -1;
      }
    }
  }
}

// Becomes the user UID with the group GID and the capability alone, kept
// across the next exec as an ambient one, as init starts a service with a
// user and capabilities.
bool become(const char* uid_text, const char* gid_text, const char* capability_text) {
  uid_t uid = static_cast<uid_t>(std::strtoul(uid_text, nullptr, 10));
  gid_t gid = static_cast<gid_t>(std::strtoul(gid_text, nullptr, 10));
  int capability = std::atoi(capability_text);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  data[CAP_TO_INDEX(capability)].permitted = CAP_TO_MASK(capability);
  data[CAP_TO_INDEX(capability)].effective = CAP_TO_MASK(capability);
  data[CAP_TO_INDEX(capability)].inheritable = CAP_TO_MASK(capability);
  return prctl(PR_SET_KEEPCAPS, 1) == 0 && setgroups(1, &gid) == 0 && setgid(gid) == 0 && setuid(uid) == 0 &&
         syscall(SYS_capset, &header, data) == 0 &&
         prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, capability, 0, 0) == 0;
}

int exec_in(char** arguments) {
  int pipes[3];
  // Kept here, closed in the program: it may not use the files.
  int saved[3] = {-1, fcntl(1, F_DUPFD_CLOEXEC, 3), fcntl(2, F_DUPFD_CLOEXEC, 3)};
  if (!pipe_if_file(1, pipes) || !pipe_if_file(2, pipes)) {
    std::perror("machine-selinux: pipe");
    return 1;
  }
  child = fork();
  if (child == 0) {
    int fd = open("/proc/self/attr/exec", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, arguments[0], std::strlen(arguments[0])) < 0) {
      std::fprintf(stderr, "machine-selinux: /proc/self/attr/exec: %s: %s\n", arguments[0], std::strerror(errno));
      _exit(1);
    }
    char** program = arguments + 1;
    if (std::strcmp(program[0], "-a") == 0) {
      if (program[1] == nullptr || program[2] == nullptr || program[3] == nullptr || program[4] == nullptr ||
          !become(program[1], program[2], program[3])) {
        std::fprintf(stderr, "machine-selinux: -a: %s\n", std::strerror(errno));
        _exit(1);
      }
      program += 4;
    }
    execv(program[0], program);
    std::fprintf(stderr, "machine-selinux: %s: %s\n", program[0], std::strerror(errno));
    _exit(1);
  }
  // Here the pipes' write ends close, so that the copy ends with the child.
  dup2(saved[1], 1);
  dup2(saved[2], 2);
  if (child < 0) {
    std::perror("machine-selinux: fork");
    return 1;
  }
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, pass_on);
  copy_pipes(pipes);
  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::signal(WTERMSIG(status), SIG_DFL);
  raise(WTERMSIG(status));
  return 128 + WTERMSIG(status);
}

// Registers this process as the audit daemon: the kernel then sends its
// records here instead of printing them into its log.
bool register_audit_daemon(int fd) {
  struct {
    nlmsghdr header;
    audit_status status;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = AUDIT_SET;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.status.mask = AUDIT_STATUS_PID | AUDIT_STATUS_ENABLED;
  request.status.enabled = 1;
  request.status.pid = static_cast<__u32>(getpid());
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
         static_cast<ssize_t>(sizeof request);
}

int audit(const char* name) {
  FILE* out = std::fopen(name, "a");
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_AUDIT);
  if (out == nullptr || fd < 0 || !register_audit_daemon(fd)) {
    std::fprintf(stderr, "machine-selinux: audit: %s\n", std::strerror(errno));
    return 1;
  }
  std::vector<char> buffer(max_audit_record + NLMSG_HDRLEN);
  for (;;) {
    ssize_t size = recv(fd, buffer.data(), buffer.size(), 0);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) {
      std::fprintf(stderr, "machine-selinux: audit: %s\n", std::strerror(errno));
      return 1;
    }
    auto* header = reinterpret_cast<nlmsghdr*>(buffer.data());
    if (size < static_cast<ssize_t>(NLMSG_HDRLEN) || header->nlmsg_type != AUDIT_AVC) continue;
    std::string text(static_cast<char*>(NLMSG_DATA(header)), size - NLMSG_HDRLEN);
    text.erase(text.find_last_not_of(std::string("\n\0", 2)) + 1);
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "label" && argc >= 4) return label(argc - 2, argv + 2);
  if (command == "exec" && argc >= 4) return exec_in(argv + 2);
  if (command == "audit" && argc == 3) return audit(argv[2]);
  std::fprintf(stderr,
               "usage: machine-selinux label ROOT FILE_CONTEXTS... |"
               " exec CONTEXT [-a UID GID CAPABILITY] PROGRAM [ARGUMENT...] | audit FILE\n");
  return 2;
}
