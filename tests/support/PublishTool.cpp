/*
 * Runs dravik-publish as a child with its output caught in files, and separately writes game
 * folders with fixed modes and reads modes back. Temporary files instead of pipes mean the child
 * cannot block on a full pipe while the parent waits for its exit. Reading and writing the folders
 * goes through file trees keyed by relative name.
 */
#include "support/PublishTool.h"

#include "support/CoreFixture.h"
#include "support/Sandbox.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace Dravik::Test {

PublishRun runPublish(const std::vector<std::string>& arguments) {
    PublishRun run;
    static int count = 0;
    // The pid separates test processes and the counter separates runs within one: the first run of
    // process 4711 writes dravik-publish-run-4711-0.out and .err.
    fs::path base = fs::temp_directory_path() /
                    ("dravik-publish-run-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
    fs::path out = base;
    out += ".out";
    fs::path err = base;
    err += ".err";
    std::string program = std::string(DRAVIK_BIN_DIR) + "/dravik-publish";
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `all`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // A session of its own, without a terminal: a key that asks for its passphrase fails instead of waiting
    // for someone to type it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // When the spawn fails, status keeps its initial -1.
    if (error == 0) {
        int status = 0;
        // A signal that interrupts the wait must not be taken for the end of the child.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // An exit with 3 gives 3, and a death by SIGKILL (9) gives 137.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.output = readFile(out);
    run.errors = readFile(err);
    std::error_code ignored;
    fs::remove(out, ignored);
    fs::remove(err, ignored);
    return run;
}

void writeGameVersion(const fs::path& folder, const std::string& version, const FileTree& files,
                      const std::vector<std::string>& executables) {
    FileTree tree = files;
    // Replaces a "games.xml" that `files` may already hold.
    tree["games.xml"] = CoreFixture::gamesFileText(version);
    writeTree(folder, tree);
    // The modes are set explicitly because those of newly created files depend on the umask.
    for (const auto& [name, content] : tree)
        fs::permissions(folder / name, static_cast<fs::perms>(0644), fs::perm_options::replace);
    // Each name must exist in the tree, since fs::permissions throws for a missing path.
    for (const std::string& name : executables)
        fs::permissions(folder / name, static_cast<fs::perms>(0755), fs::perm_options::replace);
}

std::map<std::string, unsigned> readModes(const fs::path& folder, const std::vector<std::string>& ignored) {
    std::map<std::string, unsigned> modes;
    // The mask keeps the setuid, setgid and sticky bits along with the nine permission bits.
    for (const auto& [name, content] : readTree(folder, ignored))
        modes[name] = static_cast<unsigned>(fs::status(folder / name).permissions()) & 07777;
    return modes;
}

} // namespace Dravik::Test
