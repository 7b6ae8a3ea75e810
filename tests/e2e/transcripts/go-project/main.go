package main

import (
	"fmt"

	"example.com/app/greet"
)

var count int

func main() {
	count = 1
	fmt.Println(greet.Hello("world"))
}
