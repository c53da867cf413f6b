// Does nothing; linked against the programs' libraries, it is the floor
// that their size and resident memory are compared with.
int main()
{
    return 0;
}
