// The main of an instrument program: everything lives in the program's library.
int TAVDEVSIM_PROGRAM_MAIN(int argc, char** argv);

int main(int argc, char** argv)
{
    return TAVDEVSIM_PROGRAM_MAIN(argc, argv);
}
