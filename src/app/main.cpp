// Process entry; the program shell comes with the presenters.
int main()
{
    return 0;
}
