// Stands in for a platform tool that has nothing to say.
int main()
{
    return 0;
}
