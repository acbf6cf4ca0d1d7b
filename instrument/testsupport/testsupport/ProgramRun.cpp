/*
 * Runs a program and collects its exit code and output, either by calling its entry function in
 * this process or through a shell pipe. In-process capture swaps the standard descriptors for
 * temporary files, which affects the whole process, so other threads' output lands there as well.
 */
#include "testsupport/ProgramRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

namespace {

// Points one standard descriptor at a temporary file until the end of the scope.
class Redirect
{
public:
    Redirect(std::FILE* stream, int fd) : m_stream(stream), m_fd(fd), m_file(std::tmpfile())
    {
        // Text buffered before the capture is flushed to the old destination first; otherwise it
        // would end up in the captured file.
        std::fflush(m_stream);
        m_saved = ::dup(m_fd);
        if (m_file != nullptr) {
            ::dup2(::fileno(m_file), m_fd);
        }
    }
    ~Redirect()
    {
        restore();
        if (m_file != nullptr) {
            std::fclose(m_file);
        }
    }
    std::string text()
    {
        // Restoring first flushes the last buffered output into the file. Only then is the file
        // complete enough to rewind and read.
        restore();
        std::string content;
        if (m_file == nullptr) {
            return content;
        }
        std::rewind(m_file);
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, m_file)) > 0) {
            content.append(chunk, got);
        }
        return content;
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(m_stream);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            // Marks the descriptor as restored, so the destructor's call after text() does
            // nothing.
            m_saved = -1;
        }
    }

    std::FILE* m_stream;
    int m_fd;
    std::FILE* m_file;
    int m_saved = -1;
};

} // namespace

ProgramOutput runProgramMain(int (*entry)(int, char**), std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // The entry gets the usual null terminator after the last argument, and the count passed to it
    // leaves the terminator out.
    argv.push_back(nullptr);
    ProgramOutput output;
    Redirect out(stdout, STDOUT_FILENO);
    Redirect err(stderr, STDERR_FILENO);
    output.code = entry(static_cast<int>(arguments.size()), argv.data());
    output.out = out.text();
    output.err = err.text();
    return output;
}

ProgramOutput runCommand(const std::string& commandLine)
{
    ProgramOutput output;
    std::FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.out.append(chunk, got);
    }
    const int status = ::pclose(pipe);
    // A shell command "exit 3" gives 3; a shell ended by a signal, or a failed pclose, gives -1.
    output.code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

} // namespace testsupport
