    /* Three lines: two indented by four spaces, the last by a tab. */
    foo
    bar
	baz
