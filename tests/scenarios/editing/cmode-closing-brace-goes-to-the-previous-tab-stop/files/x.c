	
            
		
 
/* Text for a C-mode scenario: lines of only tabs and spaces, then indented text. */
x  
      

    foo
