// A do-nothing program; the tests read the version record the build gives each copy of it.
int main()
{
    return 0;
}
